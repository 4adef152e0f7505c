// The optional .env file: NAME=VALUE lines that extend the process environment at start-up.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "utils/result.hpp"

namespace tess {

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

// Reads the entries of a .env text in order. Blank lines and lines starting with "#" are
// skipped; "export " before a name is allowed; values may be quoted ('...' literally, "..."
// with \n, \t, \", \\ escapes); an unquoted value ends at " #". A line without "=" or with an
// invalid name fails with "line N: <reason>".
Result<EnvEntries> parse_dotenv(std::string_view text);

// Looks for ".env" in `start` and then in each parent up to the root; fails with
// "path not found" when there is none.
Result<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// Finds .env from the working directory and sets each of its variables that is not set yet.
Status load_dotenv();

}  // namespace tess
