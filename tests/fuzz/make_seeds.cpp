// Writes the seed inputs of the fuzz targets, built from the same small fixtures the tests use:
//   fuzz_seeds <folder>   ->  <folder>/zip_reader, <folder>/manifest_reader, <folder>/profiles_reader
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using tess::testing::ZipEntry;
using tess::testing::ZipMethod;
using tess::testing::ZipWriter;

// Mixes both key spellings, fileSize in one entry and file_size in the other, and gives one entry
// an env marking the client Unsupported.
const std::string manifest = R"({
  "formatVersion": 1,
  "game": "minecraft",
  "versionId": "1.0.2",
  "name": "Tessarine",
  "files": [
    {"path": "mods/a.jar", "hashes": {"sha1": "aa"}, "downloads": ["https://cdn.example/a.jar"], "fileSize": 10},
    {"path": "mods/b.jar", "env": {"client": "Unsupported", "server": "required"}, "downloads": ["https://cdn.example/b.jar"], "file_size": 5}
  ],
  "dependencies": {"minecraft": "1.20.1", "fabric-loader": "0.15.11"}
})";

// The second manifest uses snake_case keys with quilt_loader and forge; the third has a
// formatVersion of 300, an env of null and both fabric_loader and fabric-loader, so the fuzzer
// starts from odd and clashing values.
const std::vector<std::string> manifests = {
    manifest,
    R"({"format_version": 1, "game": "minecraft", "version_id": "2", "name": "Q", "files": [],
        "dependencies": {"minecraft": "1.20.1", "quilt_loader": "0.26.0", "forge": "47"}})",
    R"({"format_version": 300, "game": "minecraft", "version_id": "2", "name": "Q", "files": [{"path": "x", "env": null}],
        "dependencies": {"minecraft": "1", "fabric_loader": "a", "fabric-loader": "b"}})",
};

// An empty profiles object, a typical file with settings and version, one with a gameDir that is a
// number plus extra root keys, and one whose profiles is an array instead of an object.
const std::vector<std::string> profiles = {
    R"({"profiles":{}})",
    R"({"profiles":{"vanilla":{"name":"Vanilla","type":"latest-release","lastVersionId":"latest-release"}},"settings":{"locale":"es-es"},"version":3})",
    R"({"profiles":{"x":{"gameDir":"GAME/instances/tessarine","javaArgs":"-Xmx6G"},"y":{"gameDir":7}},
        "authenticationDatabase":{"a":{"accessToken":"t"}},"selectedProfile":"x"})",
    R"({"profiles":[]})",
};

// Creates the parent folders first, so each seed folder exists before its first file is written.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void write_archives(const fs::path& folder) {
    fs::create_directories(folder);
    {
        // One entry per compression method (stored, deflate, bzip2, zstd) plus a directory entry
        // and a client-overrides entry, so decoding of each method is among the seeds.
        ZipWriter zip(folder / "every-method.mrpack");
        zip.add_file("modrinth.index.json", manifest, ZipMethod::deflate);
        zip.add_directory("overrides/config/");
        zip.add_file("overrides/stored.txt", "stored", ZipMethod::stored);
        zip.add_file("overrides/mods/deflate.jar", std::string(300, 'd'), ZipMethod::deflate);
        zip.add_file("client-overrides/bzip2.txt", std::string(200, 'b'), ZipMethod::bzip2);
        zip.add_file("overrides/zstd.txt", std::string(200, 'z'), ZipMethod::zstd);
    }
    {
        // Names the manifest index.json, and uses an override path with "a/.." that still resolves
        // inside overrides.
        ZipWriter zip(folder / "index-json.mrpack");
        zip.add_file("index.json", manifests[1], ZipMethod::stored);
        zip.add_file("overrides/a/../inside.txt", "inside", ZipMethod::stored);
    }
    {
        // A symlink, an encrypted entry and a path with a drive letter.
        ZipWriter zip(folder / "refused-entries.mrpack");
        zip.add_file("modrinth.index.json", manifest);
        zip.add_symlink("overrides/link", "/tmp");
        zip.add_encrypted("overrides/secret.txt", "secret");
        zip.add_file("overrides/D:/x.txt", "drive");
    }
    {
        // Entries whose declared size differs from their data: 4000 zero bytes declared as 100,
        // and one stored byte declared as 1 << 40, that is 1099511627776 bytes.
        ZipWriter zip(folder / "declared-sizes.mrpack");
        zip.add_file("modrinth.index.json", manifest);
        ZipEntry bomb;
        bomb.name = "overrides/bomb.bin";
        bomb.data = std::string(4000, '\0');
        bomb.declared_size = 100;
        zip.add(bomb);
        ZipEntry huge;
        huge.name = "overrides/huge.bin";
        huge.data = "x";
        huge.method = ZipMethod::stored;
        huge.declared_size = 1ull << 40;
        zip.add(huge);
    }
}

}  // namespace

// Takes exactly one argument; any other count prints the usage and exits with 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds FOLDER\n";
        return 2;
    }
    const fs::path folder = argv[1];
    write_archives(folder / "zip_reader");
    // Seeds are numbered by position: manifest-0.json to manifest-2.json, then profiles-0.json to
    // profiles-3.json.
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        write(folder / "manifest_reader" / ("manifest-" + std::to_string(i) + ".json"), manifests[i]);
    }
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        write(folder / "profiles_reader" / ("profiles-" + std::to_string(i) + ".json"), profiles[i]);
    }
    return 0;
}
