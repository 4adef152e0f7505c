// Digests of files, read in pieces so that large files never sit whole in memory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace tess {

// Lower-case hexadecimal digest of the file with an OpenSSL digest name ("sha1", "sha512", "md5").
Result<std::string> file_digest_hex(const std::filesystem::path& path, std::string_view algorithm);
// Lower-case hexadecimal digest of bytes.
std::string digest_hex(std::string_view data, std::string_view algorithm);

}  // namespace tess
