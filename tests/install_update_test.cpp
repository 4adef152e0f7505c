// Updates of an installed instance against the local stand-in: what a failed or cancelled
// update leaves (everything as it was), what a successful one keeps (the player's own files),
// which files it fetches (only the changed ones), and how long requests may wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "bridge/cancellation.hpp"
#include "support/download_timing.hpp"
#include "support/install_fixture.hpp"
#include "support/text_lines.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tess::Json;
using tess::testing::done_failed;
using tess::testing::milestones;
using tess::testing::read_text;
using tess::testing::RecordedEvent;
using tess::testing::SamplePack;
using tess::testing::served_name;
using tess::testing::write_text;
using Misbehaviour = tess::testing::ModrinthStandin::Misbehaviour;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every regular file below `root`, by its path relative to it, with its bytes.
std::map<std::string, std::string> files_below(const fs::path& root) {
    // Keys are paths relative to `root`, so trees under different roots can be compared. A missing
    // root gives an empty map, and any files found later then count as new.
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    // Only regular files are recorded, so a folder that stays empty never shows up as a
    // difference.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // For example, root `instance` and file `instance/mods/a.jar` give the key "mods/a.jar".
        if (it->is_regular_file()) files[it->path().lexically_relative(root).string()] = read_text(it->path());
    }
    return files;
}

// An instance of version 1.0.0 in use: installed by the installer, then given files of the
// player's own in all four content folders.
class InstallUpdate : public tess::testing::InstallFixture {
protected:
    // The order matters: the version is published before it is installed, and the player's files
    // are written only after the installer has finished. A fatal assertion here stops the test
    // before its body runs. natives.txt sits in the loader folder but is not part of the pack, so
    // the tests can check that a run leaves foreign files there alone.
    void SetUp() override {
        InstallFixture::SetUp();
        publish(first_pack(), "1.0.0");
        auto installed = install(modpack("1.0.0"));
        ASSERT_TRUE(installed.ok()) << installed.error();
        ASSERT_EQ(milestones(sink).back(), tess::testing::done_ok);
        for (const auto& [path, bytes] : player_files) write_text(instance() / path, bytes);
        write_text(version_dir() / "natives.txt", "left by the launcher");
    }

    // The loader folder is named after the project id, the same folder that preparation sets aside
    // on a downgrade.
    fs::path version_dir() const { return game() / "versions" / standin.project_id(); }

    // One file in each of mods, resourcepacks, shaderpacks and config; no pack version lists any
    // of these names.
    const std::map<std::string, std::string> player_files = {{"mods/player-extra.jar", "the player's mod"},
                                                             {"resourcepacks/player-own.zip", "the player's pack"},
                                                             {"shaderpacks/player-shader.zip", "the player's shader"},
                                                             {"config/player.toml", "fov = 90\n"}};

    // Version 1.1.0: lithium changed, sodium as it was, two new files, an override changed;
    // the unsupported entry and the override mods of 1.0.0 are gone.
    SamplePack second_pack() const {
        // new.jar is 50000 'N' bytes, so FileDoesNotMatchItsHash can serve 50000 'X' bytes of the
        // same size that only the hash check tells apart.
        SamplePack pack;
        pack.version_id("1.1.0")
            .minecraft("1.20.1")
            .fabric("0.15.11")
            .listed("mods/lithium.jar", std::string(200000, 'M'))
            .listed("mods/sodium.jar", "sodium bytes")
            .listed("mods/new.jar", std::string(50000, 'N'))
            .listed("resourcepacks/pack-rp.zip", "pack resource pack")
            .override_file("overrides", "options.txt", "options 1.1");
        return pack;
    }

    // Everything of the installation the player relies on: the instance (but the unpacked
    // archive, which every run replaces, and the new version's archive), the loader folder and
    // the launcher's profiles file.
    std::map<std::string, std::string> installation_state(const std::string& new_version = "1.1.0") const {
        // The "instance/" and "versions/" prefixes let both trees share one map without their keys
        // colliding.
        std::map<std::string, std::string> state;
        for (auto& [path, bytes] : files_below(instance())) {
            // `rfind(prefix, 0) == 0` tests for a prefix, so ".pack/overrides/options.txt" is
            // skipped. `new_version` lets the downgrade test leave out its own
            // "Tessarine-0.9.0.mrpack".
            if (path.rfind(".pack/", 0) == 0 || path == "Tessarine-" + new_version + ".mrpack") continue;
            state["instance/" + path] = bytes;
        }
        for (auto& [path, bytes] : files_below(version_dir())) state["versions/" + path] = bytes;
        state["launcher_profiles.json"] = read_text(game() / "launcher_profiles.json");
        return state;
    }

    // Compares two states file by file, naming only the files that differ.
    static void expect_same(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after) {
        // The first pass catches files that were removed or changed, and the second catches files
        // that were added. ADD_FAILURE does not stop the test, so every differing file is
        // reported.
        for (const auto& [path, bytes] : before) {
            auto found = after.find(path);
            if (found == after.end()) {
                ADD_FAILURE() << path << " is gone";
            } else if (found->second != bytes) {
                ADD_FAILURE() << path << " changed";
            }
        }
        for (const auto& [path, bytes] : after) {
            if (!before.count(path)) ADD_FAILURE() << path << " is new";
        }
    }

    // Returns "" when the last event is not install-done, so the expectation fails on the text
    // instead of reading a missing payload. An install-done without error_message also gives "".
    std::string last_error() const {
        auto events = sink.events();
        EXPECT_FALSE(events.empty());
        if (events.empty() || events.back().name != "install-done") return "";
        return events.back().payload.value("error_message", "");
    }

    // Short limits for every test of this fixture, so the stall cases end in seconds with
    // "operation timed out". InstallUpdateStalled adds a longer local timing of its own.
    tess::testing::ScopedDownloadTiming timing{500ms, 2s};
};

// Sets the global cancellation flag on every event the predicate matches, not just the first;
// nothing here clears it again.
std::function<void(const RecordedEvent&)> cancel_on(std::function<bool(const RecordedEvent&)> moment) {
    return [moment](const RecordedEvent& e) {
        if (moment(e)) tess::cancellation_flag().store(true);
    };
}

// ---- a failed or cancelled update changes nothing -----------------------------------------------------

struct FailedUpdate {
    // Becomes the test name through the generator at the end of INSTANTIATE_TEST_SUITE_P, so it
    // must be a valid identifier.
    const char* label;
    // Makes the update fail, once 1.1.0 is published.
    std::function<void(tess::testing::ModrinthStandin&, tess::testing::RecordingSink&)> arrange;
    const char* failure;  // the whole install-done text, or its start when it ends in "..."
    const char* also;     // a text the failure must hold, or ""
};

class InstallUpdateFailure : public InstallUpdate, public ::testing::WithParamInterface<FailedUpdate> {};

TEST_P(InstallUpdateFailure, LeavesThePreviousInstallationAsItWas) {
    const auto& c = GetParam();
    // Publishing first lets `arrange` override how files that are already published are served.
    // The state is taken after `arrange`, because arranging only changes the server and the sink.
    publish(second_pack(), "1.1.0");
    c.arrange(standin, sink);
    const auto before = installation_state();

    // The call itself succeeds even when the update fails; the failure is visible only in the
    // install-done event that last_error reads.
    ASSERT_TRUE(install(modpack("1.1.0", true)).ok());

    std::string error = last_error();
    std::string expected = c.failure;
    // For "Error downloading modpack: error sending request for url (...", the three dots are
    // dropped and the rest must start the error.
    if (expected.ends_with("..."))
        EXPECT_THAT(error, StartsWith(expected.substr(0, expected.size() - 3)));
    else
        EXPECT_EQ(error, expected);
    // `*c.also` is false only for "", whose first character is the terminator.
    if (*c.also) {
        EXPECT_THAT(error, HasSubstr(c.also));
    }
    expect_same(before, installation_state());
    // Neither the staging folder nor any partial ".part" download may remain after a failure.
    EXPECT_FALSE(fs::exists(instance() / ".staging"));
    for (const auto& file : files_below(instance())) EXPECT_FALSE(file.first.ends_with(".part")) << file.first;
}

// The project path shared by the cases that break the version API.
const std::string project = "/project/tSsRn8pk";

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallUpdateFailure,
    ::testing::Values(
        FailedUpdate{"ApiAnswersWithAnError",
                     [](auto& server, auto&) { server.fail_path(project + "/version/1.1.0", 500); },
                     "Error downloading modpack: API returned status code when fetching specific version: 500 "
                     "Internal Server Error",
                     ""},
        FailedUpdate{"ApiAnswerNeverEnds",
                     [](auto& server, auto&) { server.misbehave(project + "/version/1.1.0", Misbehaviour::flood); },
                     "Error downloading modpack: response body exceeds the limit of 16 MiB", ""},
        FailedUpdate{"ApiStalls",
                     [](auto& server, auto&) { server.misbehave(project + "/version/1.1.0", Misbehaviour::stall); },
                     "Error downloading modpack: error sending request for url (...", "operation timed out"},
        FailedUpdate{"ArchiveMissing",
                     [](auto& server, auto&) { server.fail_path("/files/Tessarine-1.1.0.mrpack", 404); },
                     "Error downloading modpack: Failed to download mrpack: Failed to download after 3 attempts: "
                     "Server returned status code: 404 Not Found",
                     ""},
        FailedUpdate{
            "ArchiveStalls",
            [](auto& server, auto&) { server.misbehave("/files/Tessarine-1.1.0.mrpack", Misbehaviour::stall); },
            "Error downloading modpack: Failed to download mrpack: Failed to download after 3 attempts: "
            "Error downloading file from ...",
            "operation timed out"},
        FailedUpdate{"LoaderServiceStalls",
                     [](auto& server, auto&) {
                         // The loader service path carries the minecraft and fabric versions of
                         // second_pack, 1.20.1 and 0.15.11.
                         server.misbehave("/v2/versions/loader/1.20.1/0.15.11/profile/json", Misbehaviour::stall);
                     },
                     "Error installing loader: Unable to fetch loader configuration: ...", "operation timed out"},
        FailedUpdate{
            "FileAnswersWithAnError",
            [](auto& server, auto&) { server.fail_path("/files/" + served_name("1.1.0", "mods/new.jar"), 500); },
            "Error downloading file mods/new.jar: Failed to download after 3 attempts: Server returned "
            "status code: 500 Internal Server Error",
            ""},
        FailedUpdate{"FileDoesNotMatchItsHash",
                     [](auto& server, auto&) {
                         // Replaces the published bytes with data of the same length but a
                         // different hash.
                         server.serve_file(served_name("1.1.0", "mods/new.jar"), std::string(50000, 'X'));
                     },
                     "Error downloading file mods/new.jar: sha512 mismatch: expected ...", ""},
        FailedUpdate{"FileConnectionDropped",
                     [](auto& server, auto&) {
                         server.misbehave("/files/" + served_name("1.1.0", "mods/new.jar"), Misbehaviour::drop);
                     },
                     "Error downloading file mods/new.jar: Error downloading file from ...", ""},
        FailedUpdate{"CancelledWhilePreparing",
                     [](auto&, auto& events) {
                         // The three cancellation cases fire at three moments: at the announcement
                         // of an update, when the total size is announced, and at the first
                         // progress event that carries bytes.
                         events.on_event = cancel_on([](const RecordedEvent& e) {
                             return e.payload.value("message", "") == "Actualizando modpack existente...";
                         });
                     },
                     "Installation cancelled by user", ""},
        FailedUpdate{"CancelledAfterTheArchive",
                     [](auto&, auto& events) {
                         events.on_event = cancel_on([](const RecordedEvent& e) { return e.name == "total-filesize"; });
                     },
                     "Installation cancelled by user", ""},
        FailedUpdate{"CancelledDuringTheFiles",
                     [](auto&, auto& events) {
                         events.on_event = cancel_on([](const RecordedEvent& e) {
                             return e.name == "install-progress" && e.payload.contains("bytes");
                         });
                     },
                     "Installation cancelled by user", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// 0.9.0 is below the installed 1.0.0, so this run is a downgrade, which sets the loader folder
// aside during preparation. The failure on new.jar must bring it back, natives.txt included.
TEST_F(InstallUpdate, AFailedDowngradeKeepsConfigAndTheLoaderFolder) {
    SamplePack older = second_pack();
    older.version_id("0.9.0");
    publish(older, "0.9.0");
    standin.fail_path("/files/" + served_name("0.9.0", "mods/new.jar"), 500);
    // Passing "0.9.0" keeps that version's archive out of both states.
    const auto before = installation_state("0.9.0");

    ASSERT_TRUE(install(modpack("0.9.0", true)).ok());

    EXPECT_THAT(last_error(), StartsWith("Error downloading file mods/new.jar: "));
    expect_same(before, installation_state("0.9.0"));
    EXPECT_EQ(read_text(version_dir() / "natives.txt"), "left by the launcher");
    EXPECT_FALSE(fs::exists(instance() / ".staging"));
}

// ---- a successful update ----------------------------------------------------------------------------------

TEST_F(InstallUpdate, KeepsThePlayersFilesAndReplacesOnlyThePacks) {
    publish(second_pack(), "1.1.0");
    ASSERT_TRUE(install(modpack("1.1.0", true)).ok());
    ASSERT_EQ(milestones(sink).back(), tess::testing::done_ok);

    // Every file of the player survives in all four folders.
    for (const auto& [path, bytes] : player_files) EXPECT_EQ(read_text(instance() / path), bytes) << path;
    EXPECT_EQ(read_text(instance() / "mods/lithium.jar"), std::string(200000, 'M'));
    EXPECT_EQ(read_text(instance() / "mods/sodium.jar"), "sodium bytes");
    EXPECT_EQ(read_text(instance() / "mods/new.jar"), std::string(50000, 'N'));
    EXPECT_EQ(read_text(instance() / "resourcepacks/pack-rp.zip"), "pack resource pack");
    EXPECT_EQ(read_text(instance() / "options.txt"), "options 1.1");
    // Files the new version dropped go, whether they were listed or came from the overrides.
    EXPECT_FALSE(fs::exists(instance() / "mods/override-mod.jar"));
    EXPECT_FALSE(fs::exists(instance() / "mods/client-only.jar"));
    // config belongs to the player on an update: the old pack's file stays too.
    EXPECT_EQ(read_text(instance() / "config/pack.toml"), "pack = true\n");

    // The metadata now names the new version.
    EXPECT_EQ(tess::parse_json(read_text(instance() / "mrpack_meta.json")).value()["version_number"], "1.1.0");
    // The expected text has no trailing newline and follows the pack's order: the listed files
    // first, then the override.
    EXPECT_EQ(read_text(instance() / ".changed_paths"),
              "mods/lithium.jar\nmods/sodium.jar\nmods/new.jar\nresourcepacks/pack-rp.zip\noptions.txt");
    EXPECT_FALSE(fs::exists(instance() / ".staging"));
}

TEST_F(InstallUpdate, FetchesOnlyTheFilesThatChanged) {
    // Twelve mods, each with its own size and letter; for example i=3 gives 1000 + 3*997 = 3991
    // bytes of 'd'. Only mod-3 and mod-8 differ between the versions, by an appended " changed".
    SamplePack before_pack, after_pack;
    before_pack.version_id("2.0.0").fabric("0.15.11");
    after_pack.version_id("2.1.0").fabric("0.15.11");
    for (int i = 0; i < 12; ++i) {
        std::string path = "mods/mod-" + std::to_string(i) + ".jar";
        std::string bytes(1000 + i * 997, static_cast<char>('a' + i));
        before_pack.listed(path, bytes);
        after_pack.listed(path, i == 3 || i == 8 ? bytes + " changed" : bytes);
    }
    publish(before_pack, "2.0.0");
    publish(after_pack, "2.1.0");
    ASSERT_TRUE(install(modpack("2.0.0", true)).ok());
    ASSERT_EQ(milestones(sink).back(), tess::testing::done_ok);
    // Both counts are taken before the update, so the loops below only see the update's requests
    // and events.
    const auto requests_before = standin.requests().size();
    const auto events_before = sink.events().size();
    ASSERT_TRUE(install(modpack("2.1.0", true)).ok());
    ASSERT_EQ(milestones(sink).back(), tess::testing::done_ok);

    std::vector<std::string> fetched;
    auto requests = standin.requests();
    for (auto i = requests_before; i < requests.size(); ++i) {
        // Only requests under "/files/2.1.0/" count, which leaves out the API and archive
        // requests.
        if (requests[i].rfind("/files/2.1.0/", 0) == 0) fetched.push_back(requests[i]);
    }
    // Sorted, because the two downloads may finish in either order.
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"/files/" + served_name("2.1.0", "mods/mod-3.jar"),
                                                 "/files/" + served_name("2.1.0", "mods/mod-8.jar")}));
    // The files kept count as received: the progress still reaches the announced total.
    std::uint64_t total = 0, received = 0;
    auto events = sink.events();
    for (auto i = events_before; i < events.size(); ++i) {
        const auto& e = events[i];
        // The last total-filesize event sets the total, and every progress event that carries
        // bytes adds to what was received.
        if (e.name == "total-filesize") total = e.payload["total_bytes"].get<std::uint64_t>();
        if (e.name == "install-progress" && e.payload.contains("bytes"))
            received += e.payload["bytes"].get<std::uint64_t>();
    }
    EXPECT_GT(total, 0u);
    EXPECT_EQ(received, total);
    for (int i = 0; i < 12; ++i) {
        std::string bytes(1000 + i * 997, static_cast<char>('a' + i));
        if (i == 3 || i == 8) bytes += " changed";
        EXPECT_EQ(read_text(instance() / ("mods/mod-" + std::to_string(i) + ".jar")), bytes) << i;
    }
}

// ---- a cancellation ends a request that waits --------------------------------------------------------------

// The service never answers and the limits are far away: only the cancellation can end the run.
class InstallUpdateStalled : public InstallUpdate, public ::testing::WithParamInterface<const char*> {};

TEST_P(InstallUpdateStalled, ACancellationEndsTheWait) {
    // Ten minutes and one minute keep the limits from ending the run, so only the cancellation
    // can.
    tess::testing::ScopedDownloadTiming patient{std::chrono::minutes(10), std::chrono::minutes(1)};
    publish(second_pack(), "1.1.0");
    standin.misbehave(GetParam(), Misbehaviour::stall);
    const auto before = installation_state();
    // The thread sets the flag half a second in, while install blocks. Joining before the
    // assertions keeps the thread from outliving the test.
    std::thread canceller([] {
        std::this_thread::sleep_for(500ms);
        tess::cancellation_flag().store(true);
    });
    auto result = install(modpack("1.1.0", true));
    canceller.join();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(last_error(), "Installation cancelled by user");
    expect_same(before, installation_state());
}

// Five requests, each stalled in turn: the version API, the archive, the loader profile, the game
// version manifest and one pack file.
INSTANTIATE_TEST_SUITE_P(Services, InstallUpdateStalled,
                         ::testing::Values("/project/tSsRn8pk/version/1.1.0", "/files/Tessarine-1.1.0.mrpack",
                                           "/v2/versions/loader/1.20.1/0.15.11/profile/json",
                                           "/mc/game/version_manifest.json", "/files/1.1.0/mods_new.jar"));

}  // namespace
