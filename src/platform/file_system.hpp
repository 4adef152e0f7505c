// Small file-system helpers shared by the back end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace tess {

// True when the attributes of the path can be read (links followed): "the path exists".
bool attributes_readable(const std::filesystem::path& path);

// Reads a whole file as bytes. The failure text is the system's reason.
Result<std::string> read_file(const std::filesystem::path& path);
// Reads a whole file and requires valid UTF-8 ("stream did not contain valid UTF-8").
Result<std::string> read_text_file(const std::filesystem::path& path);
// Replaces the whole file with the text (created or truncated).
Status write_file(const std::filesystem::path& path, std::string_view content);
// Writes a temporary file beside the target and renames it over the target, so that readers
// see either the old or the new content, never half of it.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

// The system's text for an errno value, with its code, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errno_value);
std::string os_error_text(const std::error_code& ec);

}  // namespace tess
