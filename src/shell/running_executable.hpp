// The running program's file, links resolved: what the updater replaces and the relaunch
// starts. Empty when the system cannot tell.
#pragma once

#include <filesystem>
#include <system_error>

#include "platform/platform.hpp"

namespace tess {

inline std::filesystem::path running_executable() {
    auto program = platform::executable_path();
    if (!program) return {};
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(*program, ec);
    return ec ? *program : resolved;
}

}  // namespace tess
