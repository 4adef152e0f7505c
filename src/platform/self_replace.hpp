// Replacing the running program's own file with a new build of it.
#pragma once

#include <filesystem>

#include "utils/result.hpp"

namespace tess::platform {

// Whether this process may change the file or folder. Permission bits that deny writing are
// honoured even for the superuser, so a write-protected program is left alone by everyone;
// read-only file systems and access lists are asked of the system.
bool user_may_write(const std::filesystem::path& path);

// Gives `file` the permissions of `model`, with execute permission wherever it has read
// permission. Does nothing on Windows.
Status make_executable_like(const std::filesystem::path& file, const std::filesystem::path& model);

// Puts `replacement` (in the same folder) in the place of `target`, which may be the running
// program. On POSIX systems this is one rename: any reader sees the old file or the new one.
// Windows cannot rename over a running program, so the old file is first moved aside to
// "<target>.old" and moved back when the new one cannot take its place.
Status replace_running_executable(const std::filesystem::path& replacement, const std::filesystem::path& target);

}  // namespace tess::platform
