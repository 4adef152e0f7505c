/*
 * Runs the installer's self-update end to end against a local scripted server. A manifest and a
 * signed package are published, check_for_update decides whether an offer exists, and
 * install_update or InstallerUpdater::install downloads, verifies and puts the new executable in
 * place. The fixture owns the release key, the server, a temporary folder holding the old
 * executable at mode 0750, and the release file that gets signed. Every refusal ends by checking
 * that the old file, its permissions and its folder are as before. Cases cover both signature
 * forms, version precedence, unusable manifests, failed verification or download, a read-only file
 * or folder, and replacing a running program.
 */
#include "shell/updater.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "build_settings.hpp"
#include "launchers/profile_icon.hpp"
#include "platform/platform.hpp"
#include "shell/updater_install.hpp"
#include "support/download_timing.hpp"
#include "support/minisign_tool.hpp"
#include "support/scripted_server.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"
#include "utils/json.hpp"

// POSIX headers need not declare environ, so it is declared here to pass this process's
// environment to posix_spawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tess::testing::MinisignKeys;
using tess::testing::Reply;
using tess::testing::SignatureKind;
using tess::updater::check_for_update;
using tess::updater::install_update;
using tess::updater::InstallerUpdater;
using tess::updater::UpdateSettings;
using ::testing::HasSubstr;

// The length 28 (1 + 24 + 3) keeps the NUL and the two bytes after it. "\x7f" is a literal of its
// own so the hex escape cannot absorb the 'E' that follows.
const std::string old_build = std::string(
    "\x7f"
    "ELF old installer 0.1.0\n\0\x01\x02",
    28);
// Same 28-byte layout as old_build; it differs in the version text and the last two bytes.
const std::string new_build = std::string(
    "\x7f"
    "ELF new installer 0.2.0\n\0\x03\x04",
    28);
const std::string package_path = "/releases/0.2.0/tessarine";

// A local update site (manifest and package), a release key made with minisign, and "the
// running installer": a small file in a folder of its own.
class Updater : public ::testing::Test {
protected:
    Updater() {
        tess::testing::write_text(executable, old_build);
        // 0750 is the mode the installed update must carry over.
        fs::permissions(executable, fs::perms(0750));
        tess::testing::write_text(release, new_build);
    }

    // Builds fresh settings on each call; current_version lets a case act as any running version.
    UpdateSettings settings(const std::string& current_version = "0.1.0") const {
        UpdateSettings s;
        s.manifest_url = server.url("/updater.json");
        s.public_key_base64 = keys.public_key_base64();
        s.current_version = current_version;
        s.platform_key = "linux-x86_64";
        s.executable = executable;
        return s;
    }

    std::string manifest(const std::string& version, const std::string& signature_text,
                         const std::string& platform = "linux-x86_64") const {
        // The signature goes into the manifest as Base64 of the whole minisign text.
        tess::Json document = {
            {"version", version},
            {"notes", "Correcciones y mejoras"},
            {"pub_date", "2025-06-01T12:00:00Z"},
            {"platforms",
             {{platform, {{"url", server.url(package_path)}, {"signature", tess::base64_encode(signature_text)}}}}}};
        return document.dump();
    }

    // Publishes the release file, signed with the release key, as `version`.
    void publish(const std::string& version, SignatureKind kind = SignatureKind::prehashed) {
        // Signs the release file's bytes and serves those same bytes, so the package verifies
        // unless a case scripts it again.
        server.script("/updater.json", Reply::json(manifest(version, keys.sign(release, kind))));
        server.script(package_path, Reply::ok(tess::testing::read_text(release)));
    }

    // The executable is the old one, byte for byte, with its permissions, alone in its folder.
    void expect_old_executable_untouched() const {
        EXPECT_EQ(tess::testing::read_text(executable), old_build);
        EXPECT_EQ(fs::status(executable).permissions(), fs::perms(0750));
        // A single entry shows that no temporary or backup file was left beside the executable.
        EXPECT_EQ(folder_entries(), std::set<std::string>{"tessarine"});
    }

    std::set<std::string> folder_entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(executable.parent_path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Declared first, so it is built before the server and destroyed after it. dir is declared
    // before executable and release, which are built from it.
    tess::testing::ScopedDownloadTiming timing{2s, 2s};
    MinisignKeys keys;
    tess::testing::ScriptedServer server;
    tess::testing::TempDir dir;
    fs::path executable = dir / "app/tessarine";
    fs::path release = dir / "release/tessarine";
};

class UpdaterForms : public Updater, public ::testing::WithParamInterface<SignatureKind> {};

TEST_P(UpdaterForms, InstallsANewerSignedVersionOverTheExecutable) {
    publish("0.2.0", GetParam());

    auto offer = check_for_update(settings());
    // reason explains why nothing was offered, so it is printed on failure.
    ASSERT_TRUE(offer.available) << offer.reason;
    EXPECT_EQ(offer.current_version, "0.1.0");
    EXPECT_EQ(offer.version, "0.2.0");
    EXPECT_EQ(offer.notes, "Correcciones y mejoras");
    EXPECT_EQ(offer.url, server.url(package_path));

    auto installed = install_update(settings(), offer);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(tess::testing::read_text(executable), new_build);
    // The old file's permissions, executable wherever it was readable.
    EXPECT_EQ(fs::status(executable).permissions(), fs::perms(0750));
    EXPECT_EQ(folder_entries(), std::set<std::string>{"tessarine"});
}

INSTANTIATE_TEST_SUITE_P(Forms, UpdaterForms, ::testing::Values(SignatureKind::prehashed, SignatureKind::legacy),
                         [](const auto& info) { return info.param == SignatureKind::legacy ? "Legacy" : "Prehashed"; });

TEST_F(Updater, OffersOnlyNewerVersions) {
    struct Case {
        const char* running;
        const char* offered;
        bool available;
    };
    // 0.1.0+2 differs only in build metadata, so its precedence is equal and it is not newer.
    // 0.2.0-beta.1 ranks below 0.2.0, in either direction.
    const Case cases[] = {
        {"0.1.0", "0.2.0", true},         {"0.9.0", "0.10.0", true},   {"0.2.0-beta.1", "0.2.0", true},
        {"0.1.0", "0.1.0", false},        {"0.1.0", "0.0.9", false},   {"0.10.0", "0.9.0", false},
        {"0.2.0", "0.2.0-beta.1", false}, {"0.1.0", "0.1.0+2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " -> " + c.offered);
        // Publishing again replaces the scripted manifest for each case.
        publish(c.offered);
        auto offer = check_for_update(settings(c.running));
        EXPECT_EQ(offer.available, c.available) << offer.reason;
        EXPECT_EQ(offer.current_version, c.running);
        EXPECT_EQ(offer.version, c.offered);
        if (!c.available) {
            EXPECT_EQ(offer.reason, std::string("version ") + c.offered + " is not newer than " + c.running);
            // An offer that is not available must be refused by install_update with a fixed
            // message.
            auto installed = install_update(settings(c.running), offer);
            ASSERT_FALSE(installed.ok());
            EXPECT_EQ(installed.error(), "No update available");
        }
    }
    // No case, available or not, fetched the package: checking for an update reads only the
    // manifest.
    EXPECT_EQ(server.requests(package_path), 0);
    expect_old_executable_untouched();
}

TEST_F(Updater, AnUnusableManifestMeansNoUpdate) {
    const std::string signature = keys.sign(release);
    struct Case {
        const char* name;
        std::function<void(UpdateSettings&)> arrange;
        std::string reason;
    };
    const Case cases[] = {
        {"manifest missing",
         [&](UpdateSettings&) { server.script("/updater.json", Reply::status_only(404, "Not Found")); },
         "the update manifest could not be fetched: 404 Not Found"},
        {"not JSON", [&](UpdateSettings&) { server.script("/updater.json", Reply::ok("<html>oops</html>")); },
         "the update manifest could not be read: not valid JSON"},
        {"no version", [&](UpdateSettings&) { server.script("/updater.json", Reply::json(R"({"platforms": {}})")); },
         "the update manifest could not be read: missing field `version`"},
        {"version not semantic",
         [&](UpdateSettings&) { server.script("/updater.json", Reply::json(manifest("0.2", signature))); },
         "the update manifest could not be read: \"0.2\" is not a semantic version (such as 1.2.3)"},
        {"no package for this platform",
         [&](UpdateSettings&) {
             server.script("/updater.json", Reply::json(manifest("0.2.0", signature, "windows-x86_64")));
         },
         "the update manifest has no package of version 0.2.0 for linux-x86_64"},
        {"nobody listening",
         [&](UpdateSettings& s) {
             // closed is destroyed when the lambda returns, leaving a URL whose port refuses
             // connections.
             tess::testing::ScriptedServer closed;
             s.manifest_url = closed.url("/updater.json");
         },  // the server stops at once, so its port refuses connections
         "the update manifest could not be fetched: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSettings s = settings();
        c.arrange(s);
        auto offer = check_for_update(s);
        EXPECT_FALSE(offer.available);
        EXPECT_EQ(offer.current_version, "0.1.0");
        // Only the start is compared, because the connection error text after the prefix varies by
        // system.
        EXPECT_THAT(offer.reason, ::testing::StartsWith(c.reason));
    }
    // Even a failed check must leave the executable and its folder as they were.
    expect_old_executable_untouched();
}

// Everything that does not verify is refused, and the executable stays as it was.
TEST_F(Updater, RefusesUpdatesThatDoNotVerify) {
    MinisignKeys other_keys;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    };
    const Case cases[] = {
        {"tampered package",
         [&] {
             publish("0.2.0");
             // The manifest still carries the good signature, but for bytes that now differ.
             server.script(package_path, Reply::ok(new_build + "tampered"));
         },
         "The update was refused: the signature does not match the package"},
        {"signed with another key",
         [&] {
             server.script("/updater.json", Reply::json(manifest("0.2.0", other_keys.sign(release))));
             server.script(package_path, Reply::ok(new_build));
         },
         "The update was refused: the package was signed with another key (key ID " + other_keys.key_id() +
             ", expected " + keys.key_id() + ")"},
        {"trusted comment changed",
         [&] {
             auto lines = tess::testing::lines_of(keys.sign(release, SignatureKind::prehashed, "release 0.2.0"));
             // Alters the third line, the trusted comment, while the fourth line still signs the
             // old comment.
             lines[2] = "trusted comment: release 0.3.0";
             server.script("/updater.json", Reply::json(manifest("0.2.0", lines[0] + "\n" + lines[1] + "\n" + lines[2] +
                                                                              "\n" + lines[3] + "\n")));
             server.script(package_path, Reply::ok(new_build));
         },
         "The update was refused: the trusted comment does not match its signature"},
        {"signature is not a minisign signature",
         [&] {
             server.script("/updater.json", Reply::json(manifest("0.2.0", "just some text")));
             server.script(package_path, Reply::ok(new_build));
         },
         "The update's signature cannot be read: not a minisign signature: expected four lines, found 1"},
        {"manifest is not JSON",
         [&] {
             // With truncated JSON, install() finds no usable offer and refuses as if there were
             // none.
             server.script("/updater.json", Reply::ok("{\"version\": \"0.2.0\", "));
             server.script(package_path, Reply::ok(new_build));
         },
         "No update available"},
        {"package missing",
         [&] {
             publish("0.2.0");
             // The expected message records three download attempts before the update gives up.
             server.script(package_path, Reply::status_only(404, "Not Found"));
         },
         "Error downloading the update: Failed to download after 3 attempts: Server returned status code: 404 Not "
         "Found"},
        {"package cut off",
         [&] {
             publish("0.2.0");
             // The package is served in two pieces, 10 bytes then the remaining 18, and the reply
             // is dropped after the first, so it arrives short.
             Reply cut = Reply::ok(new_build.substr(0, 10));
             cut.pieces.push_back(new_build.substr(10));
             server.script(package_path, cut.dropped_after(1));
         },
         "Error downloading the update: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // A new updater for each case, and install() is called without check(); the non-JSON case
        // shows install() reads the manifest itself.
        InstallerUpdater updater(settings());
        auto installed = updater.install();
        ASSERT_FALSE(installed.ok());
        EXPECT_THAT(installed.error(), ::testing::StartsWith(c.error));
        expect_old_executable_untouched();
    }
}

TEST_F(Updater, LeavesAnExecutableTheUserCannotWriteAlone) {
    publish("0.2.0");
    const fs::path folder = executable.parent_path();
    // Locks first the file, then its folder; either one alone must stop the update.
    for (const fs::path& locked : {executable, folder}) {
        SCOPED_TRACE(locked.string());
        auto before = fs::status(locked).permissions();
        fs::permissions(locked, fs::perms(0555));
        auto installed = install_update(settings(), check_for_update(settings()));
        // Permissions are restored before any ASSERT can end the test, so the folder stays
        // writable for cleanup and for the next case.
        fs::permissions(locked, before);
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error(), "Cannot update the installer: this user cannot write " + executable.string() +
                                         " or its folder. An installer installed by the system's package manager is "
                                         "updated through that package manager.");
        expect_old_executable_untouched();
    }
    // The write check happens before any download, so the package is never requested.
    EXPECT_EQ(server.requests(package_path), 0);
}

// The script interface's calls: install() installs what check() offered, once.
TEST_F(Updater, InstallerUpdaterInstallsWhatItsCheckOffered) {
    publish("0.2.0");
    InstallerUpdater updater(settings());
    // The answer uses camelCase keys and carries the notes, without the package URL.
    EXPECT_EQ(tess::updater::check_answer(updater.check()),
              tess::Json::parse(R"({"available": true, "currentVersion": "0.1.0", "version": "0.2.0",
                                    "notes": "Correcciones y mejoras"})"));
    ASSERT_TRUE(updater.install().ok());
    EXPECT_EQ(tess::testing::read_text(executable), new_build);
    EXPECT_EQ(updater.executable(), executable);
    // A second call finds the update in place and leaves it there.
    ASSERT_TRUE(updater.install().ok());
    // One package request across both installs: the second call found the new version already in
    // place.
    EXPECT_EQ(server.requests(package_path), 1);
    EXPECT_EQ(tess::testing::read_text(executable), new_build);
}

// The program keeps running from the old file while its path gets the new one, which a
// write into the file itself would not allow ("Text file busy").
TEST_F(Updater, ReplacesTheExecutableWhileItRuns) {
    auto sleep_program = tess::platform::find_program("sleep");
    ASSERT_TRUE(sleep_program.has_value());
    // A real program is copied to the executable's path so that a running process holds that file.
    fs::copy_file(*sleep_program, executable, fs::copy_options::overwrite_existing);
    fs::permissions(executable, fs::perms(0755));
    publish("0.2.0");

    std::string program = executable.string();
    std::string seconds = "30";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    // Starts the copy with an argument of 30 seconds, long enough to outlast the install.
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

    auto installed = install_update(settings(), check_for_update(settings()));
    // Signal 0 is not delivered; kill only reports whether the process still exists.
    bool still_running = ::kill(pid, 0) == 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    // Assertions come after the child is killed and reaped, so a failure leaves no process behind.
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_TRUE(still_running);
    EXPECT_EQ(tess::testing::read_text(executable), new_build);
    // 0755 here, where the fixture uses 0750, shows the mode comes from the replaced file.
    EXPECT_EQ(fs::status(executable).permissions(), fs::perms(0755));
}

TEST(UpdaterSettings, TheInstallersOwnSettings) {
    auto settings = tess::updater::installer_update_settings();
    EXPECT_EQ(settings.manifest_url, tess::build::update_manifest_url);
    EXPECT_EQ(settings.public_key_base64, tess::build::updater_public_key);
    EXPECT_EQ(settings.current_version, tess::build::app_version);
    // The executable is the running test binary, resolved through /proc/self/exe.
    EXPECT_EQ(settings.executable, fs::canonical("/proc/self/exe"));
#if defined(__linux__) && defined(__x86_64__)
    // Checked only in builds for Linux on x86-64.
    EXPECT_EQ(settings.platform_key, "linux-x86_64");
#endif
    // Passing a manifest URL replaces that setting alone; the key still comes from the build
    // settings.
    auto replaced = tess::updater::installer_update_settings("http://127.0.0.1:9/updater.json");
    EXPECT_EQ(replaced.manifest_url, "http://127.0.0.1:9/updater.json");
    EXPECT_EQ(replaced.public_key_base64, tess::build::updater_public_key);
}

}  // namespace
