/*
 * Builds a child's environment from this process's environ, with named variables replaced or
 * removed, and turns string lists into the nullptr-ended pointer arrays execve takes.
 */
#include "support/child_env.hpp"

extern char** environ;

namespace tess::testing {

std::vector<std::string> child_environment(const EnvChanges& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        // Entries without = are skipped.
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> texts;
    // The map keeps the names sorted and unique.
    for (const auto& [name, value] : env) texts.push_back(name + "=" + value);
    return texts;
}

std::vector<char*> exec_pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace tess::testing
