// The setting of the tests of whole installations: the Modrinth stand-in serving the API, the
// pack files and the meta services, a Minecraft folder with a launcher_profiles.json, the
// command table, and the events of the runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "bridge/cancellation.hpp"
#include "commands/commands.hpp"
#include "runtime/endpoints.hpp"
#include "support/modrinth_standin.hpp"
#include "support/recording_sink.hpp"
#include "support/sample_pack.hpp"
#include "support/temp_dir.hpp"
#include "utils/json.hpp"

namespace tess::testing {

// Events other than the per-chunk download progress, as "name payload" texts.
inline std::vector<std::string> milestones(const RecordingSink& sink) {
    // Progress events that carry a bytes field are the per-chunk ones and are skipped. Every other
    // event is kept as its name, a space and its payload's JSON text.
    std::vector<std::string> out;
    for (const auto& e : sink.events()) {
        if (e.name == "install-progress" && e.payload.contains("bytes")) continue;
        out.push_back(e.name + " " + e.payload.dump());
    }
    return out;
}

inline std::uint64_t downloaded_bytes(const RecordingSink& sink) {
    std::uint64_t sum = 0;
    for (const auto& e : sink.events()) {
        // Sums the bytes of those per-chunk events, so a test can compare the total with the sizes
        // of what was downloaded.
        if (e.name == "install-progress" && e.payload.contains("bytes")) sum += e.payload["bytes"].get<std::uint64_t>();
    }
    return sum;
}

inline std::string status(const char* message) {
    // The text of a status event as milestones() writes it: progress 5 and an empty file field.
    return std::string("install-progress {\"progress\":5,\"message\":\"") + message + "\",\"file\":\"\"}";
}
inline const std::string done_ok = R"(install-done {"finished":true,"errors":false})";
inline std::string done_failed(const std::string& message) {
    // Built through Json, so the message is escaped and the keys ordered as the recorded payload's
    // dump() shows them.
    return "install-done " + Json{{"finished", false}, {"errors", true}, {"error_message", message}}.dump();
}

class InstallFixture : public ::testing::Test {
protected:
    void SetUp() override {
        standin.start();
        previous_endpoints = tess::endpoints();
        auto e = previous_endpoints;
        e.modrinth_api_base = e.fabric_meta_base = e.quilt_meta_base = e.mojang_meta_base = standin.base_url();
        tess::replace_endpoints(e);
        tess::register_all_commands(table);
        std::filesystem::create_directories(game());
        // A launcher_profiles.json with one vanilla profile, a locale setting and version 3 is in
        // place before each install.
        write_text(
            game() / "launcher_profiles.json",
            R"({"profiles":{"vanilla":{"name":"Vanilla","type":"latest-release","lastVersionId":"latest-release"}},"settings":{"locale":"es-es"},"version":3})");
    }
    void TearDown() override {
        tess::replace_endpoints(previous_endpoints);
        // A test that cancels leaves the shared cancellation flag set; clearing it keeps the next
        // test from starting out cancelled.
        tess::cancellation_flag().store(false);
    }

    std::filesystem::path game() const { return dir / "minecraft"; }
    std::filesystem::path instance() const { return game() / "instances/tessarine"; }
    // The loader version file, named after the modpack's id (its Modrinth project ID).
    std::filesystem::path version_file() const {
        return game() / "versions" / standin.project_id() / (standin.project_id() + ".json");
    }

    // The version 1.0.0 used by most tests: listed files (one skipped by env, one escaping the
    // instance), overrides and client overrides in every compression method.
    SamplePack first_pack() const {
        SamplePack pack;
        pack.version_id("1.0.0")
            .minecraft("1.20.1")
            .fabric("0.15.11")
            .listed("mods/lithium.jar", std::string(300000, 'L'), "required")
            .listed("mods/sodium.jar", "sodium bytes")
            .listed("resourcepacks/unsupported.zip", "never downloaded", "unsupported")
            .listed_raw({{"path", "../outside.jar"}, {"downloads", {standin.files_url() + "missing"}}, {"fileSize", 7}})
            .override_file("overrides", "mods/override-mod.jar", "override mod", ZipMethod::stored)
            .override_file("overrides", "config/pack.toml", "pack = true\n", ZipMethod::bzip2)
            .override_file("overrides", "options.txt", "from overrides", ZipMethod::zstd)
            .override_file("client-overrides", "options.txt", "from client overrides", ZipMethod::deflate)
            .override_file("client-overrides", "mods/client-only.jar", "client mod", ZipMethod::zstd);
        return pack;
    }

    void publish(const SamplePack& pack, const std::string& version) {
        // The file name follows the version, so 1.0.0 gives Tessarine-1.0.0.mrpack.
        standin.publish_version(version, "Tessarine-" + version + ".mrpack", pack.build(standin));
    }

    Json modpack(const std::string& version, bool installed = false) const {
        // The modpack argument install_modpack takes; `installed` sets is_installed.
        return {{"id", standin.project_id()}, {"name", "Tessarine"},       {"description", "Pack"},
                {"version", version},         {"is_installed", installed}, {"launcher_type", "minecraft"}};
    }

    tess::CommandResult install(const Json& modpack_argument, std::optional<bool> update = std::nullopt) {
        Json args = {{"modpack", modpack_argument}, {"gamepath", game().string()}};
        // isUpdateMode is sent only when asked for, so tests can leave it out of the arguments
        // entirely.
        if (update) args["isUpdateMode"] = *update;
        std::promise<tess::CommandResult> reply;
        auto answer = reply.get_future();
        // dispatch reports through the callback. The promise hands the result back wherever the
        // callback runs, and get() blocks until it does.
        table.dispatch("install_modpack", args, sink, [&](const tess::CommandResult& r) { reply.set_value(r); });
        return answer.get();
    }

    TempDir dir;
    ModrinthStandin standin;
    tess::Endpoints previous_endpoints;
    tess::CommandTable table;
    RecordingSink sink;
};

}  // namespace tess::testing
