// Paths as the running system writes them: joining path texts and turning a path into text.
// The pure rules of each system live in utils/path_join.hpp; this picks the host's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tess {

// Joins two path texts by the rules of the running system (windows_join or posix_join).
std::string join_path(std::string_view base, std::string_view child);

// A path as UTF-8 text, converted lossily (invalid sequences become U+FFFD).
std::string path_text(const std::filesystem::path& path);

// A path from UTF-8 text.
std::filesystem::path path_from_text(std::string_view text);

// Whether two resolved paths name the same place by the running system's rules (Windows
// compares without regard to case).
bool same_host_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tess
