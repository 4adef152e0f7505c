// The two records an installation leaves in the instance directory: mrpack_meta.json (which
// version is installed) and .changed_paths (what the installation placed there).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/instance_layout.hpp"
#include "model/modpack_record.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

// Replaces <instance>/.changed_paths with the paths joined by line feeds (none after the last;
// an empty list gives an empty file). The failure is the system error; the caller puts its
// own text in front.
Status write_changed_paths(const std::filesystem::path& instance_dir, const std::vector<std::string>& paths);

// The entries of <instance>/.changed_paths, or none when the file is missing or unreadable.
// An empty file gives an empty list.
std::optional<std::vector<std::string>> read_changed_paths(const std::filesystem::path& instance_dir);

// The version recorded for an installation of the record: the record's version when the
// settings have no CDN address, else the version found in that address (none when it has none).
std::optional<std::string> installed_version_number(const Modpack& modpack, std::string_view cdn_url);

// The metadata document: "id", "name", "version_number", "installed_at" in this order.
Json install_metadata(const Modpack& modpack, const std::string& version_number, const std::string& installed_at);

// Chooses the version (settings read afresh), prints "Writing metadata: version_number=..." and
// replaces <instance>/mrpack_meta.json, two-space indented, no final line feed. Writes nothing,
// and succeeds, when no version can be chosen. Failures: "Failed to serialize metadata",
// "Failed to write metadata file".
Status write_install_metadata(const std::filesystem::path& instance_dir, const Modpack& modpack);

}  // namespace tess
