#include "support/sample_pack.hpp"

#include <filesystem>

#include "platform/file_digest.hpp"
#include "support/temp_dir.hpp"

namespace tess::testing {

std::string served_name(const std::string& version_id, const std::string& path) {
    std::string name = version_id + "/";
    for (char c : path) name += (c == '/' ? '_' : c);
    return name;
}

SamplePack& SamplePack::name(std::string value) {
    name_ = std::move(value);
    return *this;
}
SamplePack& SamplePack::version_id(std::string value) {
    version_id_ = std::move(value);
    return *this;
}
SamplePack& SamplePack::minecraft(std::string version) {
    minecraft_ = std::move(version);
    return *this;
}
SamplePack& SamplePack::fabric(std::string version) {
    fabric_ = std::move(version);
    return *this;
}
SamplePack& SamplePack::quilt(std::string version) {
    quilt_ = std::move(version);
    return *this;
}
SamplePack& SamplePack::forge(std::string version) {
    forge_ = std::move(version);
    return *this;
}
SamplePack& SamplePack::manifest_method(ZipMethod method) {
    manifest_method_ = method;
    return *this;
}

SamplePack& SamplePack::listed(std::string path, std::string data, std::string client) {
    listed_.push_back({std::move(path), std::move(data), std::move(client), std::nullopt});
    return *this;
}

SamplePack& SamplePack::listed_raw(Json entry) {
    // Raw entries keep empty path and data; manifest copies them unchanged and build never serves
    // them.
    listed_.push_back({"", "", "", std::move(entry)});
    return *this;
}

SamplePack& SamplePack::override_file(std::string folder, std::string relative_path, std::string data,
                                      ZipMethod method) {
    overrides_.push_back({std::move(folder), std::move(relative_path), std::move(data), method});
    return *this;
}

Json SamplePack::manifest(const ModrinthStandin& standin) const { return manifest(standin.files_url()); }

Json SamplePack::manifest(const std::string& files_url) const {
    Json files = Json::array();
    for (const auto& f : listed_) {
        if (f.raw) {
            files.push_back(*f.raw);
            continue;
        }
        Json entry = Json::object();
        entry["path"] = f.path;
        entry["hashes"] = {{"sha1", digest_hex(f.data, "sha1")}, {"sha512", digest_hex(f.data, "sha512")}};
        // env appears only when a client requirement is given, and its server side is then always
        // "required".
        if (!f.client.empty()) entry["env"] = {{"client", f.client}, {"server", "required"}};
        entry["downloads"] = Json::array({files_url + served_name(version_id_, f.path)});
        entry["fileSize"] = f.data.size();
        files.push_back(entry);
    }
    Json dependencies = {{"minecraft", minecraft_}};
    // Only the loaders that were set appear, and nothing stops several from being set at once.
    if (fabric_) dependencies["fabric-loader"] = *fabric_;
    if (quilt_) dependencies["quilt-loader"] = *quilt_;
    if (forge_) dependencies["forge"] = *forge_;
    Json manifest = Json::object();
    manifest["formatVersion"] = 1;
    manifest["game"] = "minecraft";
    manifest["versionId"] = version_id_;
    manifest["name"] = name_;
    manifest["summary"] = "Sample pack";
    manifest["files"] = files;
    manifest["dependencies"] = dependencies;
    return manifest;
}

std::string SamplePack::build(ModrinthStandin& standin) const {
    for (const auto& f : listed_) {
        if (!f.raw) standin.serve_file(served_name(version_id_, f.path), f.data);
    }
    return archive(standin.files_url());
}

std::string SamplePack::archive(const std::string& files_url) const {
    TempDir dir;
    const auto archive = dir / "pack.mrpack";
    {
        ZipWriter zip(archive);
        zip.add_file("modrinth.index.json", manifest(files_url).dump(2), manifest_method_);
        for (const auto& o : overrides_) zip.add_file(o.folder + "/" + o.path, o.data, o.method);
        zip.finish();
    }
    return read_text(archive);
}

}  // namespace tess::testing
