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
// name that is absolute, names a drive, holds a NUL character or climbs out of `destination`,
// and every link entry, which is never created), "Password required to decrypt file" (an
// encrypted entry), "Manifest file not found", or the JSON reader's description of the
// manifest. The first failing entry ends the unpacking; entries already written stay.
Result<ModrinthManifest> read_modpack_archive(const std::filesystem::path& archive,
                                              const std::filesystem::path& destination);

// The place of an entry below the destination: its name split at "/" and "\", with "." and
// empty components dropped and ".." applied. None when the name is empty, absolute, names a
// drive ("C:"), holds a NUL character or climbs above the destination.
std::optional<std::filesystem::path> enclosed_entry_path(std::string_view name);

}  // namespace tess
