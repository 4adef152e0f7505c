// The start of a run, seen from outside: the headless runner starts exactly like the installer.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <sstream>

#include "support/invoke.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"

namespace {

using tess::testing::lines_of;

using tess::testing::InvokeOptions;
using tess::testing::run_invoke;
using tess::testing::TempDir;
using tess::testing::write_text;

// Each test runs the headless runner as a child process through run_invoke. Its home, data folder
// and working folder all lie inside one temporary folder, and the test reads back the single log
// file the run leaves under data/logs.
class Startup : public ::testing::Test {
protected:
    // XDG_DATA_HOME decides where the logs go (data/logs). The working folder sits one level under
    // the temporary folder, so a .env written at the top of that folder is in its parent.
    InvokeOptions options() const {
        InvokeOptions o;
        o.env["HOME"] = (dir / "home").string();
        o.env["XDG_DATA_HOME"] = (dir / "data").string();
        o.env["XDG_CONFIG_HOME"] = (dir / "home/.config").string();
        o.working_directory = (dir / "work").string();
        return o;
    }
    void SetUp() override {
        // The data folder is not created, because the run makes data/logs itself;
        // ALogFolderThatCannotBeCreatedLeavesTheRunWithoutALog blocks exactly that step.
        std::filesystem::create_directories(dir / "home");
        std::filesystem::create_directories(dir / "work");
    }
    // The one log file of the run, with its messages (the time and level taken off).
    std::vector<std::string> log_messages(std::filesystem::path* file = nullptr) const {
        std::vector<std::filesystem::path> logs;
        for (const auto& e : std::filesystem::directory_iterator(dir / "data/logs")) logs.push_back(e.path());
        // Exactly one log file is expected. With none, the failure is recorded and an empty
        // message list is returned.
        EXPECT_EQ(logs.size(), 1u);
        if (logs.empty()) return {};
        if (file) *file = logs.front();
        std::vector<std::string> messages;
        // Groups 4 and 5 are the level and the text. For example, 10:02:03 [INFO] Starting window
        // shell gives [INFO] Starting window shell.
        static const std::regex line(R"(^(\d{2}):(\d{2}):(\d{2}) \[(ERROR|WARN|INFO)\] (.*)$)");
        for (const auto& l : lines_of(tess::testing::read_text(logs.front()))) {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(l, m, line)) << l;
            messages.push_back("[" + m[4].str() + "] " + m[5].str());
        }
        return messages;
    }
    TempDir dir;
};

TEST_F(Startup, AnswersTheMinecraftDirectoryAndWritesTheStartupLinesInOrder) {
    auto run = run_invoke({"get_minecraft_directory"}, options());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The answer is printed as a JSON string followed by a newline.
    EXPECT_EQ(run.out, "\"" + (dir / "home/.minecraft").string() + "\"\n");
    // With no .env written, the failure goes to stderr and also to the log, as an INFO line.
    EXPECT_NE(run.err.find("Failed to load .env file: path not found\n"), std::string::npos);

    std::filesystem::path file;
    auto messages = log_messages(&file);
    // The log's name carries the start time as a date_time stamp.
    EXPECT_TRUE(std::regex_match(file.filename().string(),
                                 std::regex(R"(tessarine_installer_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.log)")));
    // The order is fixed: logging first, then the start banner, then the environment and settings
    // lines, then the command's own lines.
    std::vector<std::string> expected{
        "[INFO] Logging initialized. Log file: " + file.string(),
        "[INFO] Tessarine Installer started",
        "[INFO] Version: 0.1.0",
        "[INFO] Build type: Release",
        "[INFO] OS: linux",
        "[INFO] Failed to load .env file: path not found",
        "[INFO] Starting window shell",
        "[INFO] VITE_DISABLE_MODRINTH_API: false",
        "[INFO] VITE_MODRINTH_CDN_URL: ",
        "[INFO] Getting Minecraft directory",
        "[INFO] Minecraft directory: " + (dir / "home/.minecraft").string(),
    };
    // The build profile line follows the build; everything else is fixed.
    ASSERT_EQ(messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i == 3)
            EXPECT_EQ(messages[i].rfind("[INFO] Build type: ", 0), 0u);
        else
            EXPECT_EQ(messages[i], expected[i]);
    }
}

TEST_F(Startup, LogTimesAreUtc) {
    auto o = options();
    o.env["TZ"] = "Etc/GMT-14";  // fourteen hours ahead of UTC
    // The times taken before and after the run bound the seconds the first log line can carry.
    auto before = std::time(nullptr);
    ASSERT_EQ(run_invoke({"get_env_var", R"({"varName": "HOME"})"}, o).exit_code, 0);
    auto after = std::time(nullptr);
    std::filesystem::path file;
    log_messages(&file);
    // The first eight characters are the HH:MM:SS of the first line.
    std::string first = tess::testing::read_text(file).substr(0, 8);
    bool matches = false;
    // Every second from before to after is tried, because the run can cross a second boundary. A
    // log written in local time would be fourteen hours off and match none of them.
    for (auto t = before; t <= after; ++t) {
        std::tm utc{};
        gmtime_r(&t, &utc);
        char text[16];
        std::strftime(text, sizeof text, "%H:%M:%S", &utc);
        matches = matches || first == text;
    }
    EXPECT_TRUE(matches) << first;
}

TEST_F(Startup, DotenvFromAParentFolderIsLoadedWithoutOverridingTheEnvironment) {
    // The .env sits in the parent of the working folder.
    write_text(dir / ".env", "TESS_FROM_FILE=file value\nTESS_BOTH=file\n");
    auto o = options();
    o.env["TESS_BOTH"] = "parent";
    auto run = run_invoke({"get_env_var", R"({"varName": "TESS_FROM_FILE"})"}, o);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "\"file value\"\n");
    auto messages = log_messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "[INFO] Successfully loaded .env file"), messages.end());
    // A variable already in the environment keeps its value over the file's.
    EXPECT_EQ(run_invoke({"get_env_var", R"({"varName": "TESS_BOTH"})"}, o).out, "\"parent\"\n");
}

TEST_F(Startup, ASecondStartWithinTheSameSecondGetsALogFileOfItsOwn) {
    // Whatever second the run starts in, a file of that name is there already, written by an
    // earlier run of the same second.
    const auto folder = dir / "data/logs";
    const std::time_t now = std::time(nullptr);
    std::vector<std::filesystem::path> earlier;
    // 32 names, one for each second from one before now to thirty after, cover whatever second the
    // run starts in. The stamps use local time.
    for (std::time_t t = now - 1; t <= now + 30; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
        earlier.push_back(folder / (std::string("tessarine_installer_") + stamp + ".log"));
        write_text(earlier.back(), "lines of the earlier run\n");
    }
    auto run = run_invoke({"get_minecraft_directory"}, options());
    ASSERT_EQ(run.exit_code, 0) << run.err;

    // The earlier logs are left as they were, neither overwritten nor appended to.
    for (const auto& file : earlier) EXPECT_EQ(tess::testing::read_text(file), "lines of the earlier run\n") << file;
    std::vector<std::filesystem::path> own;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (std::find(earlier.begin(), earlier.end(), e.path()) == earlier.end()) own.push_back(e.path());
    }
    ASSERT_EQ(own.size(), 1u);
    // The new file takes the name already in use with _2 added.
    EXPECT_TRUE(std::regex_match(own[0].filename().string(),
                                 std::regex(R"(tessarine_installer_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_2\.log)")))
        << own[0];
    // Position 9 is just past the HH:MM:SS time and its space, so the first line is the one naming
    // this very file.
    EXPECT_EQ(tess::testing::read_text(own[0]).find("[INFO] Logging initialized. Log file: " + own[0].string()), 9u);
}

TEST_F(Startup, ABrokenSettingsTextIsLoggedTwiceAndTheDefaultsApply) {
    // The settings give only disableModrinthApi, so parsing fails on the missing modrinthCdnUrl.
    write_text(dir / "config.json", R"({"disableModrinthApi": true})");
    auto o = options();
    auto run = run_invoke(
        {"--config-file", (dir / "config.json").string(), "path_join", R"({"path": "a", "secondPath": "b"})"}, o);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto messages = log_messages();
    const std::string error = "[ERROR] Failed to parse config.json: missing field `modrinthCdnUrl`, using defaults";
    // The error comes right before each of the two setting lines, at indices 7 and 9, where the
    // usual list has those settings at 7 and 8. The file is therefore parsed once per setting, and
    // each falls back to its default: false and empty.
    ASSERT_GE(messages.size(), 11u);
    EXPECT_EQ(messages[7], error);
    EXPECT_EQ(messages[8], "[INFO] VITE_DISABLE_MODRINTH_API: false");
    EXPECT_EQ(messages[9], error);
    EXPECT_EQ(messages[10], "[INFO] VITE_MODRINTH_CDN_URL: ");
    // The debug line of path_join never reaches the file.
    EXPECT_EQ(messages.size(), 11u);
}

TEST_F(Startup, ALogFolderThatCannotBeCreatedLeavesTheRunWithoutALog) {
    // A plain file where the logs folder belongs makes creating that folder fail.
    write_text(dir / "data/logs", "a file named logs");
    auto run = run_invoke({"get_minecraft_directory"}, options());
    // Failing to set up logging doesn't fail the run: the status is 0 and the command is still
    // answered.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err.rfind("Failed to set up logging: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "\"" + (dir / "home/.minecraft").string() + "\"\n");
}

TEST_F(Startup, UsageErrorsAndFailedCallsHaveTheirExitStatus) {
    // Status 2 marks usage errors: no command, an unknown option, or arguments that aren't JSON.
    EXPECT_EQ(run_invoke({}, options()).exit_code, 2);
    EXPECT_EQ(run_invoke({"--bogus", "x"}, options()).exit_code, 2);
    EXPECT_EQ(run_invoke({"path_join", "{not json"}, options()).exit_code, 2);
    auto failed = run_invoke({"path_join", "{}"}, options());
    // Status 1 marks a call that ran and failed, here because the path argument is missing.
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_NE(failed.err.find("invalid args `path` for command `path_join`"), std::string::npos);
}

TEST_F(Startup, ScriptRunsCallsAndRecordsEveryResult) {
    // Three calls, one with a delay_ms of 5; nope names no command.
    write_text(dir / "script.jsonl",
               "{\"command\": \"cancel_installation\"}\n"
               "{\"command\": \"path_join\", \"args\": {\"path\": \"/x\", \"secondPath\": \"y\"}, \"delay_ms\": 5}\n"
               "{\"command\": \"nope\"}\n");
    auto run = run_invoke({"--events", (dir / "events.jsonl").string(), "--script", (dir / "script.jsonl").string()},
                          options());
    // One failed call is enough for status 1.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "Cancellation requested\n");
    auto lines = lines_of(tess::testing::read_text(dir / "events.jsonl"));
    // The results are sorted before comparing, so the order they were written in doesn't matter.
    std::sort(lines.begin(), lines.end());
    // A call with no result value records null; a failed call records error instead of result.
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"command":"cancel_installation","result":null})",
                                               R"({"command":"nope","error":"command nope not found"})",
                                               R"({"command":"path_join","result":"/x/y"})"}));
}

}  // namespace
