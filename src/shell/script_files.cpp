/*
 * Implements the page's file functions. Each one first passes the text through admitted, which
 * converts it and asks the PathScope, so a refused or empty path never reaches the file system.
 * read_dir lists a single level, and read_text and path_exists hand their work to the platform
 * helpers with the errors prefixed. join_parts only builds text and checks nothing.
 */
#include "shell/script_files.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/file_system.hpp"
#include "platform/host_path.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;

Result<fs::path> admitted(const PathScope& scope, const std::string& path) {
    fs::path target = path_from_text(path);
    // Empty text is refused before the scope is asked; the message quotes the text exactly as the
    // page sent it.
    if (path.empty() || !scope.allows(target)) return fail("path not allowed on the configured scope: " + path);
    return target;
}

}  // namespace

Result<Json> read_dir(const PathScope& scope, const std::string& path) {
    auto folder = admitted(scope, path);
    if (!folder) return folder.failure();
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    if (ec) return fail("failed to read directory " + path + ": " + os_error_text(ec));
    std::vector<std::pair<std::string, Json>> entries;
    // Iteration errors end the loop with ec set, and the check after the loop then fails the whole
    // call instead of returning a partial list.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind_error;
        bool is_dir = fs::is_directory(it->path(), kind_error);
        if (kind_error) continue;  // an entry whose kind cannot be read is left out
        Json entry = Json::object();
        std::string name = path_text(it->path().filename());
        entry["name"] = name;
        entry["path"] = path_text(it->path());
        if (is_dir) entry["children"] = Json::array();
        entries.emplace_back(std::move(name), std::move(entry));
    }
    if (ec) return fail("failed to read directory " + path + ": " + os_error_text(ec));
    // Sorted by the raw name bytes, so "B" comes before "a"; names are unique within one folder.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json list = Json::array();
    for (auto& [name, entry] : entries) list.push_back(std::move(entry));
    return list;
}

Result<std::string> read_text(const PathScope& scope, const std::string& path) {
    auto file = admitted(scope, path);
    if (!file) return file.failure();
    auto text = read_text_file(*file);
    if (!text) return fail("failed to read file " + path + ": " + text.error());
    return text;
}

Result<bool> path_exists(const PathScope& scope, const std::string& path) {
    auto target = admitted(scope, path);
    if (!target) return target.failure();
    return attributes_readable(*target);
}

std::string join_parts(const std::vector<std::string>& parts) {
    std::string joined;
    // The first non-empty result is taken as is, then each part is joined onto it: {"a","b","c"}
    // gives join_path(join_path("a","b"),"c"). A leading "" is skipped, so {"", "x"} gives "x".
    for (const auto& part : parts) joined = joined.empty() ? part : join_path(joined, part);
    return joined;
}

}  // namespace tess
