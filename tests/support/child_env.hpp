// The environment of a program a test starts: this process's, with some variables set (a
// value) or removed (none).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tess::testing {

using EnvChanges = std::map<std::string, std::optional<std::string>>;

// "NAME=value" texts of the changed environment.
std::vector<std::string> child_environment(const EnvChanges& changes);

// Pointers into `texts` ending with nullptr, as execve takes them; `texts` must outlive them.
std::vector<char*> exec_pointers(std::vector<std::string>& texts);

}  // namespace tess::testing
