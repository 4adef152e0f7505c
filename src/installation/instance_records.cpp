/*
 * Writes and reads the instance's two records. One is the list of placed paths as text separated
 * by line feeds. The other is the metadata JSON, whose version comes from the CDN address when the
 * settings give one.
 */
#include "installation/instance_records.hpp"

#include "installation/cdn_version.hpp"
#include "platform/file_system.hpp"
#include "runtime/config.hpp"
#include "utils/console.hpp"
#include "utils/time_text.hpp"

namespace tess {

Status write_changed_paths(const std::filesystem::path& instance_dir, const std::vector<std::string>& paths) {
    std::string content;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) content += '\n';
        content += paths[i];
    }
    return write_file(instance_dir / changed_paths_file_name, content);
}

std::optional<std::vector<std::string>> read_changed_paths(const std::filesystem::path& instance_dir) {
    const auto path = instance_dir / changed_paths_file_name;
    if (!attributes_readable(path)) return std::nullopt;
    auto content = read_file(path);
    if (!content) return std::nullopt;
    std::vector<std::string> entries;
    std::size_t start = 0;
    // Splits on line feeds and skips empty pieces, so "a\n\nb\n" gives a and b. A carriage return
    // stays part of its entry.
    while (start < content->size()) {
        std::size_t end = content->find('\n', start);
        if (end == std::string::npos) end = content->size();
        if (end > start) entries.push_back(content->substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

std::optional<std::string> installed_version_number(const Modpack& modpack, std::string_view cdn_url) {
    if (cdn_url.empty()) return modpack.version;
    return extract_cdn_version(cdn_url);
}

Json install_metadata(const Modpack& modpack, const std::string& version_number, const std::string& installed_at) {
    Json metadata = Json::object();
    metadata["id"] = modpack.id;
    metadata["name"] = modpack.name;
    metadata["version_number"] = version_number;
    metadata["installed_at"] = installed_at;
    return metadata;
}

Status write_install_metadata(const std::filesystem::path& instance_dir, const Modpack& modpack) {
    const auto version = installed_version_number(modpack, load_config().modrinthCdnUrl);
    // Having no version, for example because the CDN address holds none, is not an error; the
    // metadata file is left untouched.
    if (!version) return {};
    println("Writing metadata: version_number=" + *version);

    std::string text;
    // pretty_json can throw a Json::exception, which is turned into a failure here instead of
    // passing up to the caller.
    try {
        text = pretty_json(install_metadata(modpack, *version, rfc3339_utc_now()));
    } catch (const Json::exception&) {
        return fail("Failed to serialize metadata");
    }
    // The error text from write_file is dropped, so the caller sees only this message.
    if (!write_file(instance_dir / metadata_file_name, text)) return fail("Failed to write metadata file");
    return {};
}

}  // namespace tess
