// Builds sample packs for tests and benchmarks: a manifest with correct sizes and hashes whose
// listed files are served by a ModrinthStandin, plus overrides, in a .mrpack made on the fly.
//
//   SamplePack pack;
//   pack.minecraft("1.20.1").fabric("0.15.11");
//   pack.listed("mods/a.jar", bytes);                       // downloaded by the installer
//   pack.override_file("overrides", "config/a.toml", text);  // copied from the archive
//   std::string mrpack = pack.build(standin);                // serves the listed files
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/modrinth_standin.hpp"
#include "support/zip_writer.hpp"
#include "utils/json.hpp"

namespace tess::testing {

class SamplePack {
public:
    SamplePack& name(std::string value);
    SamplePack& version_id(std::string value);
    SamplePack& minecraft(std::string version);
    SamplePack& fabric(std::string version);
    SamplePack& quilt(std::string version);
    SamplePack& forge(std::string version);

    // A file listed in the manifest and served by the stand-in. `client` is the env.client
    // requirement ("required", "optional", "unsupported"; empty: no env at all).
    SamplePack& listed(std::string path, std::string data, std::string client = "");
    // A listed entry written as given (paths that escape, bad hashes, no downloads...), in its
    // place among the others.
    SamplePack& listed_raw(Json entry);
    // A file inside the archive under "overrides" or "client-overrides".
    SamplePack& override_file(std::string folder, std::string relative_path, std::string data,
                              ZipMethod method = ZipMethod::deflate);
    // How the manifest itself is compressed.
    SamplePack& manifest_method(ZipMethod method);

    // The manifest as it will be written (listed file URLs point at the stand-in).
    Json manifest(const ModrinthStandin& standin) const;
    Json manifest(const std::string& files_url) const;
    // Serves the listed files on the stand-in and returns the .mrpack bytes.
    std::string build(ModrinthStandin& standin) const;
    // The .mrpack bytes, its listed files to be served below `files_url` by someone else.
    std::string archive(const std::string& files_url) const;

    struct Listed {
        std::string path;
        std::string data;
        std::string client;
        std::optional<Json> raw;  // an entry written as given, not served
    };
    const std::vector<Listed>& listed_files() const { return listed_; }
    struct Override {
        std::string folder;
        std::string path;
        std::string data;
        ZipMethod method;
    };
    const std::vector<Override>& overrides() const { return overrides_; }

private:
    std::string name_ = "Tessarine";
    std::string version_id_ = "1.0.0";
    std::string minecraft_ = "1.20.1";
    std::optional<std::string> fabric_, quilt_, forge_;
    std::vector<Listed> listed_;  // in manifest order
    std::vector<Override> overrides_;
    ZipMethod manifest_method_ = ZipMethod::deflate;
};

// The name under which a listed file is served: its path with "/" replaced.
std::string served_name(const std::string& version_id, const std::string& path);

}  // namespace tess::testing
