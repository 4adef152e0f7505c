// The records of a pack manifest (modrinth.index.json).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tess {

enum class Requirement { required, optional, unsupported };

struct ModrinthFileEnv {
    Requirement client = Requirement::required;
    Requirement server = Requirement::required;
};

struct ModrinthFileHashes {
    std::optional<std::string> sha1;
    std::optional<std::string> sha512;
    // The name of a hash given with a value that is not a text: the file cannot be verified.
    std::optional<std::string> malformed;
};

struct ModrinthFile {
    std::string path;                    // "/"-separated, relative to the instance directory
    std::optional<ModrinthFileEnv> env;  // absent: required on the client
    std::vector<std::string> downloads;  // the first address, then mirrors
    std::uint64_t file_size = 0;
    ModrinthFileHashes hashes;  // digests to verify the download against, when given
};

struct ModrinthDependencies {
    std::string minecraft;
    std::optional<std::string> quilt_loader;
    std::optional<std::string> fabric_loader;
    std::optional<std::string> forge;
};

struct ModrinthManifest {
    std::uint8_t format_version = 0;
    std::string game;
    std::string version_id;
    std::string name;
    std::vector<ModrinthFile> files;
    ModrinthDependencies dependencies;
};

}  // namespace tess
