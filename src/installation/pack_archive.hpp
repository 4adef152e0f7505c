// Unpacking a pack archive (.mrpack, a ZIP file) into the instance's pack directory and reading
// its manifest.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "installation/manifest.hpp"
#include "utils/result.hpp"

namespace tess {

// The archive is read through blocks of this size.
inline constexpr std::size_t pack_archive_block_size = 8192;

// Empties `destination` (the pack directory, `<instance>/.pack`: everything in it belongs to
// the previous archive), creates it with its ancestors, unpacks every entry of `archive` below
// it, streaming each entry to its file, and reads `modrinth.index.json`, else `index.json`.
//
// Failures: the system error (destination or an entry cannot be written, manifest unreadable),
// the ZIP reader's error (not a ZIP archive, damaged archive), "Invalid file path" (an entry
// name that is absolute, names a drive or a stream (any ':'), holds a NUL character or climbs
// out of `destination`, and every link entry, which is never created), "Password required to
// decrypt file" (an encrypted entry), "Not enough free space to unpack the archive: <n> bytes
// needed, <m> bytes free" (the entries' declared sizes, before anything is written), "Archive
// entry is larger than declared: <name>" (data beyond the entry's declared size), "Manifest
// file not found", or the JSON reader's description of the manifest. The first failing entry
// ends the unpacking, and what it had written is removed again.
Result<ModrinthManifest> read_modpack_archive(const std::filesystem::path& archive,
                                              const std::filesystem::path& destination);

// The place of an entry below the destination: enclosed_relative_parts of its name, as a path.
// None when that rule refuses the name.
std::optional<std::filesystem::path> enclosed_entry_path(std::string_view name);

}  // namespace tess
