// Finding and saving the pack's .mrpack archive: from the fixed CDN address of the settings,
// or through the Modrinth API for a named version or the latest one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "model/modpack_record.hpp"
#include "net/http_client.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

inline constexpr std::string_view mrpack_suffix = ".mrpack";

// The first element of a version's `files` whose `filename` is a text ending in ".mrpack"
// (compared byte for byte), or nullptr.
const Json* first_mrpack_file(const Json& files);

struct FetchedArchive {
    std::filesystem::path path;
    // The `version_number` of the version object the archive came from (API mode only).
    std::optional<std::string> version_number;
};

// Saves the archive of the modpack's `version` ("latest" or a version number; ignored in CDN
// mode) into `instance_dir` through download_file, without progress events, and gives its
// path once it has been opened for reading. The archive is written as <name>.part and renamed
// once complete; a failure removes the part file and leaves an earlier archive of the same name
// as it was. Every request goes through `session`; a failure while the session is cancelled
// is "Installation cancelled by user". Settings are read anew on every call.
Result<FetchedArchive> fetch_modpack_archive(const Modpack& modpack, const std::filesystem::path& instance_dir,
                                             http::Session& session);

// The named-version branch: `version_url` is the finished API address of one version.
Result<FetchedArchive> download_version_archive(const std::string& version_url,
                                                const std::filesystem::path& instance_dir, http::Session& session);

}  // namespace tess
