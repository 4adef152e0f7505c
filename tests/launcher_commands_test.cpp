// launch_modpack, check_launcher_profile and repair_launcher_profile through the headless
// runner, with HOME in a temporary folder and a stand-in minecraft-launcher on PATH.
#include "commands/launcher_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "launchers/launcher_profiles.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"
#include "utils/debug_text.hpp"
#include "utils/json.hpp"

namespace {

using tess::testing::last_line;

namespace fs = std::filesystem;
using tess::Json;
using tess::testing::InvokeOptions;
using tess::testing::InvokeRun;
using tess::testing::read_text;
using tess::testing::run_invoke;
using tess::testing::TempDir;
using tess::testing::write_text;

// Gives each test a temporary HOME holding an empty `.minecraft` folder and a `bin` folder with an
// executable shell script named `minecraft-launcher`.
class LauncherCommands : public ::testing::Test {
protected:
    // Runs before each test, so every test starts with no profiles file and no instance folder.
    void SetUp() override {
        fs::create_directories(minecraft());
        fs::create_directories(bin());
        // The stand-in launcher leaves a marker with a variable of the installer's environment.
        write_text(bin() / "minecraft-launcher",
                   "#!/bin/sh\necho \"started $TESSARINE_TEST_MARK\" > \"$HOME/launcher-started\"\n");
        // `owner_all` sets the execute bit the script needs to be run as a program.
        fs::permissions(bin() / "minecraft-launcher", fs::perms::owner_all);
    }

    fs::path home() const { return dir_.path(); }
    fs::path minecraft() const { return dir_ / ".minecraft"; }
    fs::path bin() const { return dir_ / "bin"; }
    fs::path profiles_file() const { return minecraft() / "launcher_profiles.json"; }
    // Kept as a string because the tests compare it byte for byte with command output and with
    // gameDir values.
    std::string instance_dir() const { return (minecraft() / "instances" / "tessarine").string(); }

    // Runs one command with its args serialised by `dump()`. `XDG_DATA_HOME` is unset so the data
    // folder falls under `HOME/.local/share`. PATH holds only `path_dir` (`bin` by default), so
    // the test's script is the only `minecraft-launcher` that can be found. `TESSARINE_TEST_MARK`
    // lets the launch test see whether the launcher inherited this environment.
    InvokeRun invoke(const std::string& command, const Json& args, std::optional<std::string> path_dir = std::nullopt) {
        InvokeOptions options;
        options.env["HOME"] = home().string();
        options.env["XDG_DATA_HOME"] = std::nullopt;
        options.env["PATH"] = path_dir.value_or(bin().string());
        options.env["TESSARINE_TEST_MARK"] = "with-env";
        options.working_directory = home().string();
        return run_invoke({command, args.dump()}, options);
    }

    // The run's log file, under the roaming data folder of the temporary home.
    std::string log_text() const {
        std::string all;
        const fs::path logs = home() / ".local" / "share" / "logs";
        // Before any run has logged there is no logs folder, and the result is empty.
        if (!fs::exists(logs)) return all;
        // Concatenates every log file, so text from all earlier runs in the same test is included.
        for (const auto& entry : fs::directory_iterator(logs)) all += read_text(entry.path());
        return all;
    }

    TempDir dir_;
};

// `debug_form` renders an optional text as `Some("...")`, with quotes and backslashes escaped, or
// as `None`; the launcher-type log lines use this form.
TEST(DebugForm, ShowsAnAbsentOrPresentText) {
    EXPECT_EQ(tess::debug_form(std::nullopt), "None");
    EXPECT_EQ(tess::debug_form("minecraft"), "Some(\"minecraft\")");
    EXPECT_EQ(tess::debug_form("a\"b\\c"), "Some(\"a\\\"b\\\\c\")");
}

TEST_F(LauncherCommands, CheckLauncherProfileAnswersForTheDefaultDirectory) {
    // With no profiles file and no launcherType, the check exits 0, answers false and logs the
    // type as None.
    auto run = invoke("check_launcher_profile", {{"instanceName", "tessarine"}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(last_line(run.out), "false");
    // Read each run's log before the next run: two runs within one second share a log name.
    EXPECT_NE(log_text().find("[INFO] Launcher type: None"), std::string::npos);

    // A profile whose gameDir equals the default instance path exactly makes the check answer
    // true.
    write_text(profiles_file(), R"({"profiles":{"x":{"gameDir":")" + instance_dir() + R"("}}})");
    run = invoke("check_launcher_profile", {{"instanceName", "tessarine"}, {"launcherType", "minecraft"}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(last_line(run.out), "true");
    EXPECT_NE(run.out.find("Found profile pointing to our instance directory\n"), std::string::npos);

    const std::string log = log_text();
    EXPECT_NE(log.find("[INFO] Checking if launcher profile exists for instance: tessarine"), std::string::npos);
    EXPECT_NE(log.find("[INFO] Launcher type: Some(\"minecraft\")"), std::string::npos);
    EXPECT_NE(log.find("[INFO] Minecraft directory: " + minecraft().string()), std::string::npos);
    EXPECT_NE(log.find("[INFO] Launcher profile check result: exists=true"), std::string::npos);
}

TEST_F(LauncherCommands, CheckLauncherProfileErrors) {
    // The trailing comma makes the profiles file unparsable; the command exits 1 and writes the
    // error to stderr and to the log as `[ERROR]`.
    write_text(profiles_file(), R"({"profiles":{},})");
    auto run = invoke("check_launcher_profile", {{"instanceName", "tessarine"}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(last_line(run.err).starts_with("Error checking launcher profile: ")) << run.err;
    EXPECT_NE(log_text().find("[ERROR] Error checking launcher profile: "), std::string::npos);

    // With the exact type "modrinth" the adapter's refusal is reported even though the profiles
    // file is still damaged, so the type is rejected before the file is read.
    run = invoke("check_launcher_profile", {{"instanceName", "tessarine"}, {"launcherType", "modrinth"}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(last_line(run.err), "Error checking launcher profile: Modrinth launcher support is not yet implemented");
}

TEST_F(LauncherCommands, RepairLauncherProfileWritesAProfileTheCheckFinds) {
    const std::string profiles = R"({"settings":{"locale":"es-es"},"profiles":{}})";
    write_text(profiles_file(), profiles);
    // The modpack goes as a full JSON object, which repair parses into a record.
    const Json modpack = {{"id", "tessarine"},  {"name", "Tessarine"}, {"description", "D"},
                          {"version", "1.0.0"}, {"isInstalled", true}, {"launcher_type", "minecraft"}};
    // Even with launcherType modrinth the repair succeeds and writes a launcher_profiles.json
    // entry; the type shows up in the log.
    auto run = invoke("repair_launcher_profile",
                      {{"modpack", modpack}, {"gamepath", minecraft().string()}, {"launcherType", "modrinth"}});
    EXPECT_EQ(run.exit_code, 0) << run.err << run.out;
    EXPECT_EQ(last_line(run.out), "null");
    // The original file is copied unchanged to `launcher_profiles.json.bak` before the rewrite.
    EXPECT_EQ(read_text(minecraft() / "launcher_profiles.json.bak"), profiles);
    // The instance folder did not exist before this run; repair also writes install metadata into
    // it.
    EXPECT_TRUE(fs::exists(fs::path(instance_dir()) / "mrpack_meta.json"));
    EXPECT_NE(log_text().find("[INFO] Using launcher type for repair: modrinth"), std::string::npos);

    // With no gamepath the check reads the default `.minecraft`, the same folder repair wrote to.
    run = invoke("check_launcher_profile", {{"instanceName", "tessarine"}});
    EXPECT_EQ(last_line(run.out), "true");
}

TEST_F(LauncherCommands, RepairLauncherProfileFailures) {
    // A gamepath that does not exist fails with the full path in the message.
    auto run =
        invoke("repair_launcher_profile", {{"modpack", "tessarine"}, {"gamepath", (home() / "missing").string()}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(last_line(run.err), "Minecraft directory does not exist: " + (home() / "missing").string());

    // An empty object cannot be parsed as a modpack, and the error starts with "Error parsing
    // modpack: ".
    run = invoke("repair_launcher_profile", {{"modpack", Json::object()}, {"gamepath", minecraft().string()}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(last_line(run.err).starts_with("Error parsing modpack: ")) << run.err;

    // A missing required argument is reported by the runner in its own format, naming both the
    // command and the key.
    run = invoke("repair_launcher_profile", {{"modpack", "tessarine"}});
    EXPECT_EQ(last_line(run.err),
              "invalid args `gamepath` for command `repair_launcher_profile`: command repair_launcher_profile missing "
              "required key gamepath");
}

TEST_F(LauncherCommands, LaunchStartsTheStandInDetachedWithTheInstallersEnvironment) {
    fs::create_directories(instance_dir());
    // "Modrinth" with a capital M is not the Modrinth adapter, so the launch goes through
    // `minecraft-launcher` on PATH.
    auto run = invoke("launch_modpack", {{"instanceName", "tessarine"}, {"launcherType", "Modrinth"}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(last_line(run.out), "null");
    EXPECT_NE(run.out.find("Instance path: " + instance_dir() + "\n"), std::string::npos);

    // The launcher runs on its own; wait for its marker without timing it.
    const fs::path marker = home() / "launcher-started";
    // Polls up to 1000 times at 20 ms, about 20 s at most, and stops as soon as the marker has
    // text; no launch time is asserted.
    for (int i = 0; i < 1000 && read_text(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // "with-env" in the marker shows the launched process inherited the installer's environment.
    EXPECT_EQ(read_text(marker), "started with-env\n");

    const std::string log = log_text();
    EXPECT_NE(log.find("[INFO] Launching modpack: tessarine"), std::string::npos);
    EXPECT_NE(log.find("[INFO] Using launcher type: Modrinth"), std::string::npos);
    EXPECT_NE(log.find("[INFO] Successfully launched modpack"), std::string::npos);
}

// A Minecraft directory other than the default one: the check and the launch look where the
// front end says, and a null gamepath means the default directory.
TEST_F(LauncherCommands, CheckAndLaunchUseTheChosenMinecraftDirectory) {
    // A second Minecraft directory with its own instance folder and a profile pointing at it.
    const fs::path other = home() / "Games" / "mc";
    const std::string other_instance = (other / "instances" / "tessarine").string();
    fs::create_directories(other_instance);
    write_text(other / "launcher_profiles.json", R"({"profiles":{"x":{"gameDir":")" + other_instance + R"("}}})");

    auto run = invoke("check_launcher_profile", {{"instanceName", "tessarine"}, {"gamepath", other.string()}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(last_line(run.out), "true");
    // A null gamepath means the default `.minecraft`, which has no profiles file, so the answer is
    // false.
    run = invoke("check_launcher_profile", {{"instanceName", "tessarine"}, {"gamepath", nullptr}});
    EXPECT_EQ(last_line(run.out), "false");

    run = invoke("launch_modpack", {{"instanceName", "tessarine"}, {"gamepath", other.string()}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("Instance path: " + other_instance + "\n"), std::string::npos);
    // A null gamepath makes the launch look under the default directory, where no instance folder
    // exists.
    run = invoke("launch_modpack", {{"instanceName", "tessarine"}, {"gamepath", nullptr}});
    EXPECT_EQ(last_line(run.err), "Error launching modpack: Instance directory not found: " + instance_dir());
}

TEST_F(LauncherCommands, LaunchFailures) {
    // No instance folder under the default directory: nothing is started.
    auto run = invoke("launch_modpack", {{"instanceName", "tessarine"}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(last_line(run.err), "Error launching modpack: Instance directory not found: " + instance_dir());
    EXPECT_NE(log_text().find("[ERROR] Error launching modpack: Instance directory not found: "), std::string::npos);

    fs::create_directories(instance_dir());
    const fs::path empty_bin = home() / "empty-bin";
    fs::create_directories(empty_bin);
    // PATH names only an empty folder, so no `minecraft-launcher` can be found.
    run = invoke("launch_modpack", {{"instanceName", "tessarine"}}, empty_bin.string());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(last_line(run.err),
              "Error launching modpack: Minecraft Launcher not found: no minecraft-launcher program on PATH");

    // The exact type "modrinth" fails before anything starts, so the marker file must not exist.
    run = invoke("launch_modpack", {{"instanceName", "tessarine"}, {"launcherType", "modrinth"}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(last_line(run.err), "Error launching modpack: Modrinth launcher support is not yet implemented");
    EXPECT_FALSE(fs::exists(home() / "launcher-started"));

    // Without HOME the user directories cannot be resolved, and the launch stops with that error.
    InvokeOptions no_home;
    no_home.env["HOME"] = std::nullopt;
    no_home.env["PATH"] = bin().string();
    no_home.working_directory = home().string();
    run = run_invoke({"launch_modpack", R"({"instanceName":"tessarine"})"}, no_home);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(last_line(run.err), "Error launching modpack: Unable to find user directories");
}

}  // namespace
