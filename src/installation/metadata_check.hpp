// check_modpack_metadata and fix_metadata_version: what the front end learns about the
// installed version from <minecraft>/instances/tessarine/mrpack_meta.json, and the repair of
// one known damaged version number in it.
#pragma once

#include <string>
#include <string_view>

#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

// The answer of check_modpack_metadata: "exists", "meta_exists", then "message" and "path",
// "error" (and "raw_content"), or "meta_content". Never a failure.
Json check_modpack_metadata(std::string_view minecraft_path);

// Replaces a version_number of "201.0.0" by `new_version`, keeping every other member in its
// place. True when the file was changed; false when there is no instance, no metadata file or
// nothing to fix. Fails with "Failed to read metadata file: ...", "Failed to parse metadata:
// ..." or "Failed to write updated metadata: ...".
Result<bool> fix_metadata_version(std::string_view minecraft_path, const std::string& new_version);

}  // namespace tess
