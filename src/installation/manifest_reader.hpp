// Reading a pack manifest (modrinth.index.json) into its records.
#pragma once

#include <string_view>

#include "installation/manifest.hpp"
#include "utils/result.hpp"

namespace tess {

// Parses one manifest document. Keys are read in both spellings ("format_version" or
// "formatVersion", "file_size" or "fileSize", "fabric_loader" or "fabric-loader", ...); a field
// given twice, under either spelling, rejects the manifest, and unknown keys are ignored. The
// failure text is the JSON reader's description of the problem.
Result<ModrinthManifest> parse_manifest(std::string_view text);

}  // namespace tess
