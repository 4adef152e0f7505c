// The page's file-system functions, each checked against the file-system scope first. A refused
// path fails with "path not allowed on the configured scope: PATH".
#pragma once

#include <string>
#include <vector>

#include "shell/path_scope.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

// The entries of a folder, by name: [{ "name", "path", "children"? }]. A folder's entry carries
// "children" (an empty list: the listing does not descend); a file's entry has no such key.
Result<Json> read_dir(const PathScope& scope, const std::string& path);
Result<std::string> read_text(const PathScope& scope, const std::string& path);
Result<bool> path_exists(const PathScope& scope, const std::string& path);

// Joins the parts by the rules of this system, left to right.
std::string join_parts(const std::vector<std::string>& parts);

}  // namespace tess
