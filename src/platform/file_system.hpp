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

// Replaces the whole content of an existing file that belongs to someone else (the player or
// another program), keeping it the same file:
// - a symbolic link is written through: its target gets the content, the link stays;
// - the permission bits stay (a file that only its owner may read stays so);
// - a file without write permission is refused with "Permission denied (os error 13)";
// - a file with more than one hard link is written in place, so that every name of it sees the
//   new content; renaming a new file over one name would split it from the others.
// The temporary file is "<target>.tmp" beside the target. Normally it takes the new content
// and is renamed over the target, so a reader sees the old or the new content, never a part.
// Written in place, it holds a copy of the old content until the write has succeeded, and that
// copy is put back when the write fails half-way. A leftover of an interrupted write is
// replaced by the next one; a failed write removes it (unless it holds the only whole copy).
Status replace_file_content(const std::filesystem::path& path, std::string_view content);

// The system's text for an errno value, with its code, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errno_value);
std::string os_error_text(const std::error_code& ec);

}  // namespace tess
