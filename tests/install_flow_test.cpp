// install_modpack from end to end, against the local stand-in for Modrinth and the meta services.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>

#include "bridge/cancellation.hpp"
#include "commands/commands.hpp"
#include "runtime/endpoints.hpp"
#include "support/download_timing.hpp"
#include "support/install_fixture.hpp"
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

using InstallFlow = tess::testing::InstallFixture;
using tess::testing::done_failed;
using tess::testing::done_ok;
using tess::testing::downloaded_bytes;
using tess::testing::milestones;
using tess::testing::status;

// Installs the first pack fresh and checks every output: events, instance files, .changed_paths,
// pack metadata, loader version file and launcher profile.
TEST_F(InstallFlow, NewInstallationPlacesEverythingAndReportsInOrder) {
    auto pack = first_pack();
    publish(pack, "1.0.0");
    auto result = install(modpack("latest"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result.value().is_null());

    // The announced total is 16 + 7 bytes larger than what is downloaded below (300000 + 12, where
    // 12 is the length of "sodium bytes"): the announcement counts sizes of listed entries that
    // are not fetched.
    const std::uint64_t total = 300000 + 12 + 16 + 7;
    // A fresh install emits exactly four milestones in this order; the total is sent as a JSON
    // payload with total_bytes.
    EXPECT_EQ(milestones(sink),
              (std::vector<std::string>{status("Instalando modpack nuevo..."),
                                        status("Preparando directorios para instalación..."),
                                        "total-filesize {\"total_bytes\":" + std::to_string(total) + "}", done_ok}));
    EXPECT_EQ(downloaded_bytes(sink), 300000u + 12u);

    // Instance tree: listed files, overrides with client overrides winning, nothing outside.
    EXPECT_EQ(read_text(instance() / "mods/lithium.jar"), std::string(300000, 'L'));
    EXPECT_EQ(read_text(instance() / "mods/sodium.jar"), "sodium bytes");
    // Neither the client-unsupported entry nor the path climbing out of the instance is written.
    EXPECT_FALSE(std::filesystem::exists(instance() / "resourcepacks/unsupported.zip"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "../outside.jar"));
    EXPECT_EQ(read_text(instance() / "mods/override-mod.jar"), "override mod");
    EXPECT_EQ(read_text(instance() / "mods/client-only.jar"), "client mod");
    EXPECT_EQ(read_text(instance() / "config/pack.toml"), "pack = true\n");
    // options.txt is in both override folders; the client-overrides copy wins.
    EXPECT_EQ(read_text(instance() / "options.txt"), "from client overrides");
    EXPECT_TRUE(std::filesystem::is_regular_file(instance() / "Tessarine-1.0.0.mrpack"));
    EXPECT_TRUE(std::filesystem::is_directory(instance() / "shaderpacks"));

    // .changed_paths: every listed path in manifest order, then every override copied.
    auto changed = read_text(instance() / ".changed_paths");
    // The file is joined with newlines and has none after its last path.
    EXPECT_NE(changed.back(), '\n');
    auto lines = lines_of(changed);
    // 4 listed paths, 3 from overrides and 2 from client overrides; options.txt appears twice, and
    // the order inside each override group is not fixed, hence the multisets.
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
    // installed_at is written with a UTC offset.
    EXPECT_TRUE(meta["installed_at"].get<std::string>().ends_with("+00:00"));

    // Loader version file under the modpack's id, completed from the vanilla version.
    auto version = tess::parse_json(read_text(version_file())).value();
    EXPECT_EQ(version["id"], standin.project_id());
    EXPECT_EQ(version["inheritsFrom"], "1.20.1");
    // The two ids hold the same versions in opposite order: game then loader, and loader then
    // game.
    EXPECT_EQ(version["_metadata"]["standardLoaderId"], "fabric-loader-1.20.1-0.15.11");
    EXPECT_EQ(version["_metadata"]["originalId"], "fabric-loader-0.15.11-1.20.1");
    // Asset fields are not in the loader file itself; they come from the vanilla 1.20.1 version it
    // inherits from.
    EXPECT_EQ(version["assetIndex"]["id"], "1.20");
    EXPECT_EQ(version["assets"], "1.20");

    // The launcher profile points at the instance; the rest of the file is kept in order.
    auto profiles = tess::parse_json(read_text(game() / "launcher_profiles.json")).value();
    // Collects root keys in file order to show the rewrite keeps the existing key order.
    std::vector<std::string> root_keys;
    for (auto it = profiles.begin(); it != profiles.end(); ++it) root_keys.push_back(it.key());
    EXPECT_EQ(root_keys, (std::vector<std::string>{"profiles", "settings", "version"}));
    ASSERT_EQ(profiles["profiles"].size(), 2u);
    // The installer's profile is the last entry, added after the one already in the file.
    auto ours = std::prev(profiles["profiles"].end()).value();
    EXPECT_EQ(ours["gameDir"], instance().string());
    EXPECT_EQ(ours["lastVersionId"], standin.project_id());
    EXPECT_EQ(ours["name"], "Tessarine");
    EXPECT_EQ(ours["type"], "custom");
}

// With the sink failing every send, each failure is printed as a warning and the files, metadata
// and command result are still produced.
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
    // Written after the first install, so it is a player's file that the update must keep.
    write_text(instance() / "config/player.toml", "fov = 90\n");

    // Lists only lithium and an options override, so everything else the old version put in mods
    // must be removed.
    SamplePack next;
    next.version_id("1.1.0")
        .minecraft("1.20.1")
        .fabric("0.15.11")
        .listed("mods/lithium.jar", "lithium 1.1")
        .override_file("overrides", "options.txt", "options 1.1");
    publish(next, "1.1.0");
    ASSERT_TRUE(install(modpack("1.1.0", true)).ok());

    auto all = milestones(sink);
    // The last four milestones belong to the second run; the third is not checked.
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
    // .changed_paths is replaced, holding only what the new version placed.
    EXPECT_EQ(read_text(instance() / ".changed_paths"), "mods/lithium.jar\noptions.txt");
}

// Installs 1.2.0, then the older 1.0.0, which takes the clean-install path.
TEST_F(InstallFlow, DowngradeRemovesTheLoaderDirectoryAndReplacesConfig) {
    publish(first_pack(), "1.0.0");
    SamplePack newer = first_pack();
    newer.version_id("1.2.0");
    publish(newer, "1.2.0");
    ASSERT_TRUE(install(modpack("1.2.0")).ok());
    write_text(instance() / "config/player.toml", "fov = 90\n");
    // A file left in the loader directory under versions/<project id>; its removal shows the whole
    // directory is rebuilt.
    write_text(game() / "versions" / standin.project_id() / "stale.txt", "left by the newer loader");

    ASSERT_TRUE(install(modpack("1.0.0", true)).ok());
    auto all = milestones(sink);
    std::vector<std::string> second(all.end() - 4, all.end());
    EXPECT_EQ(second[0], status("Downgrade detectado - realizando instalación limpia..."));
    EXPECT_EQ(second[1], status("Preparando para downgrade, limpiando directorios..."));
    EXPECT_EQ(second[3], done_ok);
    EXPECT_FALSE(std::filesystem::exists(game() / "versions" / standin.project_id() / "stale.txt"));
    EXPECT_TRUE(std::filesystem::exists(version_file()));
    // Unlike an update, the downgrade drops the player's config and leaves only the pack's own.
    EXPECT_FALSE(std::filesystem::exists(instance() / "config/player.toml"));
    EXPECT_EQ(read_text(instance() / "config/pack.toml"), "pack = true\n");
    EXPECT_EQ(tess::parse_json(read_text(instance() / "mrpack_meta.json")).value()["version_number"], "1.0.0");
}

// A cancellation while the loader is fetched ends that request at once: the profile is not
// written, and no listed file is asked for.
TEST_F(InstallFlow, CancellationDuringTheLoaderStepEndsTheRunThere) {
    // The flag is raised when the total-filesize event arrives; the command still returns ok and
    // reports the cancellation through install-done.
    publish(first_pack(), "1.0.0");
    sink.on_event = [](const tess::testing::RecordedEvent& e) {
        if (e.name == "total-filesize") tess::cancellation_flag().store(true);
    };
    ASSERT_TRUE(install(modpack("1.0.0")).ok());
    EXPECT_EQ(milestones(sink).back(), done_failed("Installation cancelled by user"));
    EXPECT_EQ(downloaded_bytes(sink), 0u);
    // The profile was not written: the instance path appears nowhere in launcher_profiles.json.
    EXPECT_EQ(read_text(game() / "launcher_profiles.json").find(instance().string()), std::string::npos);
    for (const auto& path : standin.requests()) EXPECT_EQ(path.find("/files/1.0.0/"), std::string::npos) << path;
    EXPECT_FALSE(std::filesystem::exists(instance() / ".staging"));
}

// An 8 MiB file, large enough that progress events with a bytes field arrive while it is still
// downloading; the first one raises the flag.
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

// Lists both a sha1 and a sha512 hash; the expected message names sha512, and only the prefix is
// compared because the computed hash after "got" varies.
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
    // The file that failed its check is removed, and the file listed after it is never placed.
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/tampered.jar"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/later.jar"));
}

TEST_F(InstallFlow, AFailingFileDownloadEndsTheRunAfterItsRetries) {
    // Records the waits between attempts rather than sleeping; three attempts give two waits, 2 s
    // then 4 s, each double the one before.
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
    // The same message is also printed to stdout as its own line.
    EXPECT_NE(out.find(message + "\n"), std::string::npos);
    EXPECT_EQ(timing.waits(),
              (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(4)}));
    // No file of the set is placed.
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/first.jar"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/never.jar"));
}

// An entry whose downloads array is empty fails at once with its own message.
TEST_F(InstallFlow, AnEntryWithoutDownloadAddressEndsTheRun) {
    SamplePack pack;
    pack.version_id("1.0.0").fabric("0.15.11").listed_raw(
        {{"path", "mods/none.jar"}, {"downloads", Json::array()}, {"fileSize", 1}});
    publish(pack, "1.0.0");
    ASSERT_TRUE(install(modpack("1.0.0")).ok());
    EXPECT_EQ(milestones(sink).back(), done_failed("Error downloading file mods/none.jar: no download URL"));
}

// The modrinth launcher type fails at the profile step: the loader version file already exists and
// no listed file was downloaded.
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

// The command itself succeeds; a 404 for the version reaches the user only as the install-done
// failure.
TEST_F(InstallFlow, AnUnknownVersionIsReportedAsADownloadError) {
    publish(first_pack(), "1.0.0");
    ASSERT_TRUE(install(modpack("9.9.9")).ok());
    EXPECT_EQ(milestones(sink).back(),
              done_failed(
                  "Error downloading modpack: API returned status code when fetching specific version: 404 Not Found"));
}

// The argument lacks fields a modpack needs, so the command fails before any event is sent.
TEST_F(InstallFlow, AnUnreadableModpackArgumentFailsTheCommandWithoutEvents) {
    auto result = install(Json{{"id", standin.project_id()}, {"name", "N"}, {"description", "D"}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Invalid modpack data: ", 0), 0u);
    EXPECT_TRUE(sink.events().empty());
}

// HOME and XDG_DATA_HOME point into the temporary folder so the child process never touches the
// real user folders; events go to a JSON-lines file.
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
    // The runner's stdout starts with the line that resets the cancellation flag.
    EXPECT_EQ(run.out.rfind("Cancellation flag reset\n", 0), 0u);
    auto lines = lines_of(read_text(events));
    ASSERT_GE(lines.size(), 3u);
    // The last two lines are the install-done event and then the command's own result, null.
    EXPECT_EQ(lines[lines.size() - 2], R"({"event":"install-done","payload":{"finished":true,"errors":false}})");
    EXPECT_EQ(lines.back(), R"({"command":"install_modpack","result":null})");
    EXPECT_EQ(tess::parse_json(read_text(instance() / "mrpack_meta.json")).value()["version_number"], "1.0.0");
}

// The exit code follows the errors flag of install-done, not the command's result, which is still
// null.
TEST_F(InstallFlow, HeadlessRunnerExitsWithFailureWhenTheInstallationReportsErrors) {
    // No version 9.9.9 is published: the command succeeds and reports the failure by event.
    tess::testing::InvokeOptions options;
    options.env["HOME"] = (dir / "home").string();
    options.env["XDG_DATA_HOME"] = (dir / "data").string();
    const auto events = dir / "events.jsonl";
    Json args = {{"modpack", modpack("9.9.9")}, {"gamepath", game().string()}};
    auto run = tess::testing::run_invoke(
        {"--api-base", standin.base_url(), "--fabric-meta", standin.base_url(), "--mojang-meta", standin.base_url(),
         "--events", events.string(), "install_modpack", args.dump()},
        options);
    EXPECT_EQ(run.exit_code, 1) << run.out;
    auto lines = lines_of(read_text(events));
    ASSERT_GE(lines.size(), 2u);
    const Json done = Json::parse(lines[lines.size() - 2]);
    EXPECT_EQ(done["event"], "install-done");
    EXPECT_EQ(done["payload"]["errors"], true);
    EXPECT_EQ(lines.back(), R"({"command":"install_modpack","result":null})");
}

// ---- listed files side by side --------------------------------------------------------------------------

// Each file waits a moment before its answer, so that files fetched side by side overlap at
// the stand-in; the headless runner's --connections sets how many.
class InstallConnections : public InstallFlow, public ::testing::WithParamInterface<int> {};

TEST_P(InstallConnections, ListedFilesTravelSideBySideOverKeptConnections) {
    const int connections = GetParam();
    SamplePack pack;
    pack.version_id("1.0.0").fabric("0.15.11");
    for (int i = 0; i < 16; ++i) pack.listed("mods/m" + std::to_string(i) + ".jar", std::string(20000 + i, 'm'));
    publish(pack, "1.0.0");
    standin.delay_files(std::chrono::milliseconds(100));

    tess::testing::InvokeOptions options;
    options.env["HOME"] = (dir / "home").string();
    options.env["XDG_DATA_HOME"] = (dir / "data").string();
    Json args = {{"modpack", modpack("1.0.0")}, {"gamepath", game().string()}};
    auto run = tess::testing::run_invoke(
        {"--api-base", standin.base_url(), "--fabric-meta", standin.base_url(), "--mojang-meta", standin.base_url(),
         "--connections", std::to_string(connections), "install_modpack", args.dump()},
        options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(read_text(instance() / ("mods/m" + std::to_string(i) + ".jar")), std::string(20000 + i, 'm'));
    }
    // With 16 files and counts of 1, 4 or 8, the peak number of files in flight must equal the
    // connection count.
    EXPECT_EQ(standin.max_files_in_flight(), std::min(connections, 16));
    // The API, the archive, the loader, Mojang and 16 files: far fewer connections than requests.
    EXPECT_LE(standin.connections(), static_cast<std::size_t>(connections) + 2);
    EXPECT_GE(standin.requests().size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Counts, InstallConnections, ::testing::Values(1, 4, 8));

// ---- what the pack lists is checked before it is trusted ---------------------------------------------------

// Paths with a drive, a stream name or ".." are never fetched, even when a link inside the
// instance (here saves, pointing at a folder of the player's) would take ".." elsewhere.
TEST_F(InstallFlow, ListedPathsWithADriveAStreamOrDotDotAreSkipped) {
    // saves inside the instance links to the player's folder: "saves/x/../../.bashrc_evil" looks
    // like .bashrc_evil inside the instance by text, yet through the link it resolves to
    // player/.bashrc_evil.
    std::filesystem::create_directories(dir / "player/saves");
    std::filesystem::create_directories(instance());
    std::filesystem::create_directory_symlink(dir / "player/saves", instance() / "saves");
    const std::vector<std::string> hostile = {"C:/evil.jar", "D:\\evil.jar", "mods/a.jar:hidden",
                                              "saves/x/../../.bashrc_evil", "mods/../config/evil.toml"};
    SamplePack pack;
    pack.version_id("1.0.0").fabric("0.15.11").listed("mods/good.jar", "good");
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        std::string name = "hostile-" + std::to_string(i);
        pack.listed_raw({{"path", hostile[i]}, {"downloads", {standin.serve_file(name, "evil")}}, {"fileSize", 4}});
    }
    publish(pack, "1.0.0");

    ASSERT_TRUE(install(modpack("1.0.0")).ok());
    ASSERT_EQ(milestones(sink).back(), done_ok);
    EXPECT_EQ(read_text(instance() / "mods/good.jar"), "good");
    // None of the hostile entries is even requested, so they are dropped before any download
    // starts.
    for (const auto& path : standin.requests()) EXPECT_EQ(path.find("hostile-"), std::string::npos) << path;
    EXPECT_FALSE(std::filesystem::exists(dir / "player/.bashrc_evil"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "C:"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/a.jar:hidden"));
    EXPECT_FALSE(std::filesystem::exists(instance() / "config/evil.toml"));
    // Skipped entries are still recorded, as every listed path is.
    auto changed = lines_of(read_text(instance() / ".changed_paths"));
    // Every skipped path still appears in .changed_paths.
    for (const auto& path : hostile) EXPECT_NE(std::find(changed.begin(), changed.end(), path), changed.end()) << path;
}

struct UntrustedFile {
    const char* label;
    Json hashes;          // as listed
    std::size_t listed;   // fileSize as listed
    std::size_t served;   // bytes the server sends
    const char* failure;  // after "Error downloading file mods/x.jar: "
};

class InstallUntrustedFile : public InstallFlow, public ::testing::WithParamInterface<UntrustedFile> {};

TEST_P(InstallUntrustedFile, EndsTheRunAndPlacesNothing) {
    const auto& c = GetParam();
    SamplePack pack;
    const std::string url = standin.serve_file("x.jar", std::string(c.served, 'x'));
    pack.version_id("1.0.0")
        .fabric("0.15.11")
        .listed("mods/fine.jar", "fine")
        .listed_raw({{"path", "mods/x.jar"}, {"hashes", c.hashes}, {"downloads", {url}}, {"fileSize", c.listed}});
    publish(pack, "1.0.0");

    ASSERT_TRUE(install(modpack("1.0.0")).ok());
    std::string failure = c.failure;
    for (auto at = failure.find("URL"); at != std::string::npos; at = failure.find("URL")) failure.replace(at, 3, url);
    EXPECT_EQ(milestones(sink).back(), done_failed("Error downloading file mods/x.jar: " + failure));
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/x.jar"));
    // The good file listed before the hostile one is not placed either: a failure places nothing
    // of the set.
    EXPECT_FALSE(std::filesystem::exists(instance() / "mods/fine.jar"));
}

// A sha512 given as a number, a server sending 50000 bytes where 10 are listed, and one sending
// 5000 where 100000 are listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallUntrustedFile,
    ::testing::Values(
        UntrustedFile{"HashThatIsNotAText", Json{{"sha512", 12345}}, 10, 10,
                      "cannot verify the download: its sha512 hash in the pack is not a text"},
        UntrustedFile{"MoreThanListed", Json::object(), 10, 50000,
                      "Error downloading file from URL: the server announced 50000 bytes where 10 were expected"},
        UntrustedFile{"LessThanListed", Json::object(), 100000, 5000,
                      "Error downloading file from URL: the server announced 5000 bytes where 100000 were expected"}),
    [](const auto& info) { return std::string(info.param.label); });

// A file listed at 10^15 bytes: at 1,000,000 bytes per MB that is 1000000000 MB, and the expected
// need is 1000000001 MB.
TEST_F(InstallFlow, NotEnoughDiskSpaceEndsTheRunBeforeAnyFile) {
    SamplePack pack;
    pack.version_id("1.0.0")
        .fabric("0.15.11")
        .listed("mods/small.jar", "small")
        .listed_raw({{"path", "mods/huge.jar"},
                     {"downloads", {standin.serve_file("huge.jar", "not really huge")}},
                     {"fileSize", std::uint64_t{1'000'000'000'000'000}}});
    publish(pack, "1.0.0");

    ASSERT_TRUE(install(modpack("1.0.0")).ok());
    auto last = sink.events().back();
    ASSERT_EQ(last.name, "install-done");
    EXPECT_THAT(last.payload["error_message"].get<std::string>(),
                ::testing::MatchesRegex("Not enough disk space: need 1000000001 MB, [0-9]+ MB free"));
    // The check comes before any listed file is requested, the huge one included.
    for (const auto& path : standin.requests()) EXPECT_EQ(path.find("/files/1.0.0/"), std::string::npos) << path;
    for (const auto& path : standin.requests()) EXPECT_NE(path, "/files/huge.jar");
}

}  // namespace
