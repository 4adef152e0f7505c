// Finding and saving the pack's .mrpack archive: from the fixed CDN address of the settings,
// or through the Modrinth API for a named version or the latest one.
#pragma once

#include <filesystem>
#include <string>

#include "model/cancel_check.hpp"
#include "model/modpack_record.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

inline constexpr std::string_view mrpack_suffix = ".mrpack";

// The first element of a version's `files` whose `filename` is a text ending in ".mrpack"
// (compared byte for byte), or nullptr.
const Json* first_mrpack_file(const Json& files);

// Saves the archive of the modpack's `version` ("latest" or a version number; ignored in CDN
// mode) into `instance_dir` through download_file, without progress events, and gives its
// path once it has been opened for reading. Settings are read anew on every call. A failure
// while `cancelled` answers true is "Installation cancelled by user".
Result<std::filesystem::path> fetch_modpack_archive(const Modpack& modpack, const std::filesystem::path& instance_dir,
                                                    const CancelCheck& cancelled);

// The named-version branch: `version_url` is the finished API address of one version.
Result<std::filesystem::path> download_version_archive(const std::string& version_url,
                                                       const std::filesystem::path& instance_dir,
                                                       const CancelCheck& cancelled);

}  // namespace tess
