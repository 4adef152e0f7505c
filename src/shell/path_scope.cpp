#include "shell/path_scope.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/host_path.hpp"
#include "platform/platform.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;

// The absolute path with "." and ".." resolved and links followed as far as it exists, without
// a trailing separator; none when the system cannot resolve it.
std::optional<fs::path> resolve(const fs::path& path) {
    // Relative paths are refused, since weakly_canonical would resolve them against the current
    // directory.
    if (!path.is_absolute()) return std::nullopt;
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    resolved = resolved.lexically_normal();
    // Drops a trailing separator that the result can keep, e.g. "/a/b/" has an empty filename and
    // becomes "/a/b"; the root itself is left as it is.
    if (!resolved.has_filename() && resolved != resolved.root_path()) resolved = resolved.parent_path();
    return resolved;
}

}  // namespace

PathScope::PathScope(const std::vector<std::string>& patterns, const PathVariables& variables) {
    // The text is taken by copy so its separators can be rewritten in place.
    for (std::string text : patterns) {
        std::replace(text.begin(), text.end(), '\\', '/');
        std::string rest = text;
        fs::path base;
        if (!text.empty() && text.front() == '$') {
            auto end = text.find('/');
            // The name runs from after "$" to the first "/": "$HOME/.minecraft" gives "HOME", and
            // "$TEMP" alone gives "TEMP" with an empty rest.
            std::string name = text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
            auto it = variables.find(name);
            // A pattern whose variable is unknown or empty is skipped, so it admits nothing.
            if (it == variables.end() || it->second.empty()) continue;
            base = it->second;
            rest = end == std::string::npos ? "" : text.substr(end);
        }
        Pattern pattern;
        if (rest.size() >= 2 && rest.ends_with("/*")) {
            pattern.entries = true;
            rest.resize(rest.size() - 2);
        }
        // relative_path strips the leading "/" of rest, because appending an absolute path with
        // operator/ would replace base; a pattern without a variable must itself be absolute, or
        // resolve refuses it.
        fs::path folder = base.empty() ? path_from_text(rest) : base / path_from_text(rest).relative_path();
        auto resolved = resolve(folder);
        if (!resolved) continue;
        pattern.folder = std::move(*resolved);
        patterns_.push_back(std::move(pattern));
    }
}

bool PathScope::allows(const fs::path& path) const {
    auto resolved = resolve(path);
    if (!resolved) return false;
    const fs::path parent = resolved->parent_path();
    // The root is never an entry: it has no filename, and its parent is itself.
    const bool is_entry = resolved->has_filename() && *resolved != parent;
    for (const auto& pattern : patterns_) {
        // An entries pattern for /h/.minecraft admits /h/.minecraft/mods but neither /h/.minecraft
        // nor /h/.minecraft/mods/a.jar. A plain pattern admits only the exact folder.
        if (pattern.entries ? is_entry && same_host_path(parent, pattern.folder) : same_host_path(*resolved, pattern.folder))
            return true;
    }
    return false;
}

std::vector<std::string> PathScope::describe() const {
    std::vector<std::string> lines;
    for (const auto& pattern : patterns_) lines.push_back(path_text(pattern.folder) + (pattern.entries ? "/*" : ""));
    return lines;
}

// With the variables from host_path_variables, the $APPDIR and $RESOURCE patterns are dropped,
// because that function sets neither variable.
std::vector<std::string> installer_path_patterns(std::string_view app_identifier) {
    return {
        "$HOME/.minecraft",
        "$HOME/.minecraft/*",
        "$HOME\\AppData\\Roaming\\.minecraft",
        "$HOME\\AppData\\Roaming\\.minecraft/*",
        "$HOME/Library/Application Support/minecraft",
        "$HOME/Library/Application Support/minecraft/*",
        "$APPDATA/.minecraft",
        "$APPDATA/.minecraft/*",
        "$APPDATA/logs",
        "$APPDIR/logs",
        "$RESOURCE/logs",
        "$HOME/Library/Application Support/" + std::string(app_identifier) + "/logs",
        "$DOWNLOAD/*",
        "$APPDATA/*",
        "$TEMP/*",
        "$HOME\\AppData\\Local\\Temp\\*",
    };
}

// Each variable is set only when its folder is known: TEMP only when temp_directory_path succeeds,
// APPDATA only for a non-empty data folder.
PathVariables host_path_variables(const fs::path& shell_data_dir) {
    PathVariables variables;
    if (auto home = platform::home_dir()) variables["HOME"] = *home;
    if (auto downloads = platform::downloads_dir()) variables["DOWNLOAD"] = *downloads;
    std::error_code ec;
    if (auto temp = fs::temp_directory_path(ec); !ec) variables["TEMP"] = temp;
    if (!shell_data_dir.empty()) variables["APPDATA"] = shell_data_dir;
    return variables;
}

}  // namespace tess
