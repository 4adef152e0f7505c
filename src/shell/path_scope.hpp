// The folders the page may reach through the shell's file-system functions. A pattern is a
// folder written with path variables ($HOME, $APPDATA, $DOWNLOAD, $TEMP, ...), optionally ending
// in "/*", which admits the entries directly inside that folder and nothing deeper. Everything
// no pattern admits is refused.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

// What the path variables stand for on this machine; a variable without a folder makes every
// pattern that uses it admit nothing.
using PathVariables = std::map<std::string, std::filesystem::path, std::less<>>;

class PathScope {
public:
    // Patterns use "/" or "\" as separators; a variable is "$NAME" at the start.
    PathScope(const std::vector<std::string>& patterns, const PathVariables& variables);

    // True when the absolute path is admitted. "." and ".." are resolved and links are followed
    // as far as the path exists, so a path cannot leave an admitted folder by either.
    bool allows(const std::filesystem::path& path) const;

    // The resolved patterns (for the log and for tests).
    std::vector<std::string> describe() const;

private:
    struct Pattern {
        std::filesystem::path folder;  // resolved, absolute
        bool entries = false;          // "/*": the entries directly inside, not the folder
    };
    std::vector<Pattern> patterns_;
};

// The installer's patterns, in their order.
std::vector<std::string> installer_path_patterns(std::string_view app_identifier);

// The variables of this host: $HOME, $DOWNLOAD, $TEMP and $APPDATA (the shell's own data folder).
PathVariables host_path_variables(const std::filesystem::path& shell_data_dir);

}  // namespace tess
