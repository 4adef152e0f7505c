// install_modpack from end to end, against the local stand-in for Modrinth and the meta services.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>

#include "bridge/cancellation.hpp"
#include "commands/commands.hpp"
#include "runtime/endpoints.hpp"
#include "support/download_timing.hpp"
#include "support/invoke.hpp"
#include "support/modrinth_standin.hpp"
#include "support/recording_sink.hpp"
#include "support/sample_pack.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"
#include "utils/json.hpp"

namespace {

using tess::testing::lines_of;

using tess::Json;
using tess::testing::ModrinthStandin;
using tess::testing::read_text;
using tess::testing::RecordingSink;
using tess::testing::SamplePack;
using tess::testing::TempDir;
using tess::testing::write_text;
using tess::testing::ZipMethod;

// Events other than the per-chunk download progress, as "name payload" texts.
std::vector<std::string> milestones(const RecordingSink& sink) {
    std::vector<std::string> out;
    for (const auto& e : sink.events()) {
        if (e.name == "install-progress" && e.payload.contains("bytes")) continue;
        out.push_back(e.name + " " + e.payload.dump());
    }
    return out;
}

std::uint64_t downloaded_bytes(const RecordingSink& sink) {
    std::uint64_t sum = 0;
    for (const auto& e : sink.events()) {
        if (e.name == "install-progress" && e.payload.contains("bytes")) sum += e.payload["bytes"].get<std::uint64_t>();
    }
    return sum;
}

std::string status(const char* message) {
    return std::string("install-progress {\"progress\":5,\"message\":\"") + message + "\",\"file\":\"\"}";
}
const std::string done_ok = R"(install-done {"finished":true,"errors":false})";
std::string done_failed(const std::string& message) {
    return "install-done " + Json{{"finished", false}, {"errors", true}, {"error_message", message}}.dump();
}

class InstallFlow : public ::testing::Test {
protected:
    void SetUp() override {
        standin.start();
        previous_endpoints = tess::endpoints();
        auto e = previous_endpoints;
        e.modrinth_api_base = e.fabric_meta_base = e.quilt_meta_base = e.mojang_meta_base = standin.base_url();
        tess::replace_endpoints(e);
        tess::register_all_commands(table);
        std::filesystem::create_directories(game());
        write_text(
            game() / "launcher_profiles.json",
            R"({"profiles":{"vanilla":{"name":"Vanilla","type":"latest-release","lastVersionId":"latest-release"}},"settings":{"locale":"es-es"},"version":3})");
    }
    void TearDown() override {
        tess::replace_endpoints(previous_endpoints);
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
        standin.publish_version(version, "Tessarine-" + version + ".mrpack", pack.build(standin));
    }

    Json modpack(const std::string& version, bool installed = false) const {
        return {{"id", standin.project_id()}, {"name", "Tessarine"},       {"description", "Pack"},
                {"version", version},         {"is_installed", installed}, {"launcher_type", "minecraft"}};
    }

    tess::CommandResult install(const Json& modpack_argument, std::optional<bool> update = std::nullopt) {
        Json args = {{"modpack", modpack_argument}, {"gamepath", game().string()}};
        if (update) args["isUpdateMode"] = *update;
        std::promise<tess::CommandResult> reply;
        auto answer = reply.get_future();
        table.dispatch("install_modpack", args, sink, [&](const tess::CommandResult& r) { reply.set_value(r); });
        return answer.get();
    }

    TempDir dir;
    ModrinthStandin standin;
    tess::Endpoints previous_endpoints;
    tess::CommandTable table;
    RecordingSink sink;
};

TEST_F(InstallFlow, NewInstallationPlacesEverythingAndReportsInOrder) {
    auto pack = first_pack();
    publish(pack, "1.0.0");
    auto result = install(modpack("latest"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result.value().is_null());

    const std::uint64_t total = 300000 + 12 + 16 + 7;
    EXPECT_EQ(milestones(sink),
              (std::vector<std::string>{status("Instalando modpack nuevo..."),
                                        status("Preparando directorios para instalación..."),
                                        "total-filesize {\"total_bytes\":" + std::to_string(total) + "}", done_ok}));
    EXPECT_EQ(downloaded_bytes(sink), 300000u + 12u);

    // Instance tree: listed files, overrides with client overrides winning, nothing outside.
    EXPECT_EQ(read_text(instance() / "mods/lithium.jar"), std::string(300000, 'L'));
    EXPECT_EQ(read_text(instance() / "mods/sodium.jar"), "sodium bytes");
    EXPECT_FALSE(std::filesystem::exists(instance() / "resourcepacks/unsupported.zip"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "../outside.jar"));
    EXPECT_EQ(read_text(instance() / "mods/override-mod.jar"), "override mod");
    EXPECT_EQ(read_text(instance() / "mods/client-only.jar"), "client mod");
    EXPECT_EQ(read_text(instance() / "config/pack.toml"), "pack = true\n");
    EXPECT_EQ(read_text(instance() / "options.txt"), "from client overrides");
    EXPECT_TRUE(std::filesystem::is_regular_file(instance() / "Tessarine-1.0.0.mrpack"));
    EXPECT_TRUE(std::filesystem::is_directory(instance() / "shaderpacks"));

    // .changed_paths: every listed path in manifest order, then every override copied.
    auto changed = read_text(instance() / ".changed_paths");
    EXPECT_NE(changed.back(), '\n');
    auto lines = lines_of(changed);
    ASSERT_EQ(lines.size(), 9u) << changed;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"mods/lithium.jar", "mods/sodium.jar", "resourcepacks/unsupported.zip",
                                        "../outside.jar"}));
    std::multiset<std::string> from_overrides(lines.begin() + 4, lines.begin() + 7);
    EXPECT_EQ(from_overrides, (std::multiset<std::string>{"mods/override-mod.jar", "config/pack.toml", "options.txt"}));
    std::multiset<std::string> from_client(lines.begin() + 7, lines.end());
    EXPECT_EQ(from_client, (std::multiset<std::string>{"options.txt", "mods/client-only.jar"}));

    // Metadata: the version "latest" resolved to, not the word itself.
    auto meta = tess::parse_json(read_text(instance() / "mrpack_meta.json")).value();
    EXPECT_EQ(meta["id"], standin.project_id());
    EXPECT_EQ(meta["name"], "Tessarine");
    EXPECT_EQ(meta["version_number"], "1.0.0");
    EXPECT_TRUE(meta["installed_at"].get<std::string>().ends_with("+00:00"));

    // Loader version file under the modpack's id, completed from the vanilla version.
    auto version = tess::parse_json(read_text(version_file())).value();
    EXPECT_EQ(version["id"], standin.project_id());
    EXPECT_EQ(version["inheritsFrom"], "1.20.1");
    EXPECT_EQ(version["_metadata"]["standardLoaderId"], "fabric-loader-1.20.1-0.15.11");
    EXPECT_EQ(version["_metadata"]["originalId"], "fabric-loader-0.15.11-1.20.1");
    EXPECT_EQ(version["assetIndex"]["id"], "1.20");
    EXPECT_EQ(version["assets"], "1.20");

    // The launcher profile points at the instance; the rest of the file is kept in order.
    auto profiles = tess::parse_json(read_text(game() / "launcher_profiles.json")).value();
    std::vector<std::string> root_keys;
    for (auto it = profiles.begin(); it != profiles.end(); ++it) root_keys.push_back(it.key());
    EXPECT_EQ(root_keys, (std::vector<std::string>{"profiles", "settings", "version"}));
    ASSERT_EQ(profiles["profiles"].size(), 2u);
    auto ours = std::prev(profiles["profiles"].end()).value();
    EXPECT_EQ(ours["gameDir"], instance().string());
    EXPECT_EQ(ours["lastVersionId"], standin.project_id());
    EXPECT_EQ(ours["name"], "Tessarine");
    EXPECT_EQ(ours["type"], "custom");
}

TEST_F(InstallFlow, EventsThatCannotBeSentAreReportedAndTheInstallationGoesOn) {
    publish(first_pack(), "1.0.0");
    sink.failure = "window gone";
    ::testing::internal::CaptureStdout();
    auto result = install(modpack("latest"));
    auto printed = lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_text(instance() / "mods/lithium.jar"), std::string(300000, 'L'));
    EXPECT_TRUE(std::filesystem::exists(instance() / "mrpack_meta.json"));
    EXPECT_GE(std::count(printed.begin(), printed.end(), "Warning: Error emitting progress: window gone"), 1);
}

TEST_F(InstallFlow, UpdateReplacesPackContentKeepsConfigAndDropsRemovedMods) {
    publish(first_pack(), "1.0.0");
    ASSERT_TRUE(install(modpack("1.0.0")).ok());
    write_text(instance() / "config/player.toml", "fov = 90\n");

    SamplePack next;
    next.version_id("1.1.0")
        .minecraft("1.20.1")
        .fabric("0.15.11")
        .listed("mods/lithium.jar", "lithium 1.1")
        .override_file("overrides", "options.txt", "options 1.1");
    publish(next, "1.1.0");
    ASSERT_TRUE(install(modpack("1.1.0", true)).ok());

    auto all = milestones(sink);
    std::vector<std::string> second(all.end() - 4, all.end());
    EXPECT_EQ(second[0], status("Actualizando modpack existente..."));
    EXPECT_EQ(second[1], status("Limpiando directorios antiguos para actualización..."));
    EXPECT_EQ(second[3], done_ok);
    EXPECT_EQ(read_text(instance() / "mods/lithium.jar"), "lithium 1.1");
    // Mods of the old version are gone, also those that came from its overrides.
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/sodium.jar"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/override-mod.jar"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/client-only.jar"));
    EXPECT_EQ(read_text(instance() / "config/player.toml"), "fov = 90\n");
    EXPECT_EQ(tess::parse_json(read_text(instance() / "mrpack_meta.json")).value()["version_number"], "1.1.0");
    EXPECT_EQ(read_text(instance() / ".changed_paths"), "mods/lithium.jar\noptions.txt");
}

TEST_F(InstallFlow, DowngradeRemovesTheLoaderDirectoryAndReplacesConfig) {
    publish(first_pack(), "1.0.0");
    SamplePack newer = first_pack();
    newer.version_id("1.2.0");
    publish(newer, "1.2.0");
    ASSERT_TRUE(install(modpack("1.2.0")).ok());
    write_text(instance() / "config/player.toml", "fov = 90\n");
    write_text(game() / "versions" / standin.project_id() / "stale.txt", "left by the newer loader");

    ASSERT_TRUE(install(modpack("1.0.0", true)).ok());
    auto all = milestones(sink);
    std::vector<std::string> second(all.end() - 4, all.end());
    EXPECT_EQ(second[0], status("Downgrade detectado - realizando instalación limpia..."));
    EXPECT_EQ(second[1], status("Preparando para downgrade, limpiando directorios..."));
    EXPECT_EQ(second[3], done_ok);
    EXPECT_FALSE(std::filesystem::exists(game() / "versions" / standin.project_id() / "stale.txt"));
    EXPECT_TRUE(std::filesystem::exists(version_file()));
    EXPECT_FALSE(std::filesystem::exists(instance() / "config/player.toml"));
    EXPECT_EQ(read_text(instance() / "config/pack.toml"), "pack = true\n");
    EXPECT_EQ(tess::parse_json(read_text(instance() / "mrpack_meta.json")).value()["version_number"], "1.0.0");
}

// A cancellation while the loader is fetched ends that request at once: the profile is not
// written, and no listed file is asked for.
TEST_F(InstallFlow, CancellationDuringTheLoaderStepEndsTheRunThere) {
    publish(first_pack(), "1.0.0");
    sink.on_event = [](const tess::testing::RecordedEvent& e) {
        if (e.name == "total-filesize") tess::cancellation_flag().store(true);
    };
    ASSERT_TRUE(install(modpack("1.0.0")).ok());
    EXPECT_EQ(milestones(sink).back(), done_failed("Installation cancelled by user"));
    EXPECT_EQ(downloaded_bytes(sink), 0u);
    EXPECT_EQ(read_text(game() / "launcher_profiles.json").find(instance().string()), std::string::npos);
    for (const auto& path : standin.requests()) EXPECT_EQ(path.find("/files/1.0.0/"), std::string::npos) << path;
    EXPECT_FALSE(std::filesystem::exists(instance() / ".staging"));
}

TEST_F(InstallFlow, CancellationDuringTheListedFilesPlacesNoneOfThem) {
    SamplePack pack;
    pack.version_id("1.0.0")
        .fabric("0.15.11")
        .listed("mods/big.jar", std::string(8 * 1024 * 1024, 'B'))
        .listed("mods/after.jar", "after");
    publish(pack, "1.0.0");
    sink.on_event = [](const tess::testing::RecordedEvent& e) {
        if (e.name == "install-progress" && e.payload.contains("bytes")) tess::cancellation_flag().store(true);
    };
    ASSERT_TRUE(install(modpack("1.0.0")).ok());
    EXPECT_EQ(milestones(sink).back(), done_failed("Installation cancelled by user"));
    // Files land only when the whole set is in: neither is placed, and nothing half-written stays.
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/big.jar"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/after.jar"));
    EXPECT_FALSE(std::filesystem::exists(instance() / ".staging"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "mrpack_meta.json"));
}

TEST_F(InstallFlow, AFileThatDoesNotMatchItsHashIsDeletedAndEndsTheRun) {
    SamplePack pack;
    pack.version_id("1.0.0")
        .fabric("0.15.11")
        .listed_raw(
            {{"path", "mods/tampered.jar"},
             {"hashes", {{"sha1", "da39a3ee5e6b4b0d3255bfef95601890afd80709"}, {"sha512", std::string(128, '0')}}},
             {"downloads", {standin.serve_file("tampered.jar", "not what the pack listed")}},
             {"fileSize", 24}})
        .listed("mods/later.jar", "later");
    publish(pack, "1.0.0");
    ASSERT_TRUE(install(modpack("1.0.0")).ok());
    auto last = sink.events().back();
    EXPECT_EQ(last.name, "install-done");
    auto message = last.payload["error_message"].get<std::string>();
    EXPECT_EQ(message.rfind("Error downloading file mods/tampered.jar: sha512 mismatch: expected " +
                                std::string(128, '0') + ", got ",
                            0),
              0u)
        << message;
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/tampered.jar"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/later.jar"));
}

TEST_F(InstallFlow, AFailingFileDownloadEndsTheRunAfterItsRetries) {
    tess::testing::ScopedDownloadTiming timing;
    SamplePack pack;
    pack.version_id("1.0.0")
        .fabric("0.15.11")
        .listed("mods/first.jar", "first")
        .listed("mods/broken.jar", "broken")
        .listed("mods/never.jar", "never");
    publish(pack, "1.0.0");
    standin.fail_path("/files/" + tess::testing::served_name("1.0.0", "mods/broken.jar"), 500);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(install(modpack("1.0.0")).ok());
    std::string out = ::testing::internal::GetCapturedStdout();
    const std::string message =
        "Error downloading file mods/broken.jar: Failed to download after 3 attempts: Server returned status code: 500 "
        "Internal Server Error";
    EXPECT_EQ(milestones(sink).back(), done_failed(message));
    EXPECT_NE(out.find(message + "\n"), std::string::npos);
    EXPECT_EQ(timing.waits(),
              (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(4)}));
    // No file of the set is placed, but a first installation keeps its loader file and profile.
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/first.jar"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/never.jar"));
    EXPECT_TRUE(std::filesystem::exists(version_file()));
}

TEST_F(InstallFlow, AnEntryWithoutDownloadAddressEndsTheRun) {
    SamplePack pack;
    pack.version_id("1.0.0").fabric("0.15.11").listed_raw(
        {{"path", "mods/none.jar"}, {"downloads", Json::array()}, {"fileSize", 1}});
    publish(pack, "1.0.0");
    ASSERT_TRUE(install(modpack("1.0.0")).ok());
    EXPECT_EQ(milestones(sink).back(), done_failed("Error downloading file mods/none.jar: no download URL"));
}

TEST_F(InstallFlow, ModrinthLauncherEndsAfterTheLoaderFile) {
    publish(first_pack(), "1.0.0");
    auto argument = modpack("1.0.0");
    argument["launcher_type"] = "modrinth";
    ASSERT_TRUE(install(argument).ok());
    EXPECT_EQ(milestones(sink).back(),
              done_failed("Error installing launcher profile: Modrinth launcher support is not yet implemented"));
    EXPECT_TRUE(std::filesystem::exists(version_file()));
    EXPECT_EQ(downloaded_bytes(sink), 0u);
}

TEST_F(InstallFlow, AnUnknownVersionIsReportedAsADownloadError) {
    publish(first_pack(), "1.0.0");
    ASSERT_TRUE(install(modpack("9.9.9")).ok());
    EXPECT_EQ(milestones(sink).back(),
              done_failed(
                  "Error downloading modpack: API returned status code when fetching specific version: 404 Not Found"));
}

TEST_F(InstallFlow, AnUnreadableModpackArgumentFailsTheCommandWithoutEvents) {
    auto result = install(Json{{"id", standin.project_id()}, {"name", "N"}, {"description", "D"}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Invalid modpack data: ", 0), 0u);
    EXPECT_TRUE(sink.events().empty());
}

TEST_F(InstallFlow, HeadlessRunnerInstallsAndWritesTheEvents) {
    publish(first_pack(), "1.0.0");
    tess::testing::InvokeOptions options;
    options.env["HOME"] = (dir / "home").string();
    options.env["XDG_DATA_HOME"] = (dir / "data").string();
    const auto events = dir / "events.jsonl";
    Json args = {{"modpack", modpack("1.0.0")}, {"gamepath", game().string()}};
    auto run = tess::testing::run_invoke(
        {"--api-base", standin.base_url(), "--fabric-meta", standin.base_url(), "--mojang-meta", standin.base_url(),
         "--events", events.string(), "install_modpack", args.dump()},
        options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Cancellation flag reset\n", 0), 0u);
    auto lines = lines_of(read_text(events));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], R"({"event":"install-done","payload":{"finished":true,"errors":false}})");
    EXPECT_EQ(lines.back(), R"({"command":"install_modpack","result":null})");
    EXPECT_EQ(tess::parse_json(read_text(instance() / "mrpack_meta.json")).value()["version_number"], "1.0.0");
}

}  // namespace
