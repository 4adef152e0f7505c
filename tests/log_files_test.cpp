/*
 * Tests finding log files: `has_log_extension`, `newest_log_in`, and the `get_log_file_path` and
 * `get_log_content` commands. The commands are dispatched through the command table with
 * `XDG_DATA_HOME` pointed at a temporary folder, and they read that folder's `logs` directory.
 */
#include "runtime/log_files.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "commands/commands.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using tess::testing::TempDir;
using tess::testing::write_text;

TEST(LogExtension, IsThePartAfterTheLastDotInLowerCase) {
    struct Case {
        const char* name;
        bool is_log;
    };
    // Only a lowercase `.log` after the last dot counts. `.log` alone has no extension, as a dot
    // file, while `..log` has the stem `.` and so qualifies.
    for (auto c : {Case{"tessarine_installer_2025-05-01_18-30-21.log", true}, Case{"old.log", true},
                   Case{"a.b.log", true}, Case{"archive.log", true}, Case{"..log", true}, Case{"notes.LOG", false},
                   Case{".log", false}, Case{"log", false}, Case{"x.log.txt", false}, Case{"x.log.", false}}) {
        EXPECT_EQ(tess::has_log_extension(c.name), c.is_log) << c.name;
    }
}

class NewestLog : public ::testing::Test {
protected:
    std::filesystem::path logs() const { return dir / "logs"; }
    // A missing file is created with its own name as content. Its modification time is then set
    // `minutes_ago` minutes before now.
    void touch(const std::string& name, int minutes_ago) {
        auto path = logs() / name;
        if (!std::filesystem::exists(path)) write_text(path, name);
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutes_ago));
    }
    TempDir dir;
};

// The non-matching names are the newest files but are ignored. Among the real logs, the most
// recently modified one wins, whatever its name.
TEST_F(NewestLog, GoesByModificationTimeNotByName) {
    touch("tessarine_installer_2025-05-01_18-30-21.log", 1);
    touch("tessarine_installer_2025-05-02_09-00-00.log", 10);
    touch("notes.LOG", 0);
    touch(".log", 0);
    EXPECT_EQ(tess::newest_log_in(logs()).value(), logs() / "tessarine_installer_2025-05-01_18-30-21.log");
    touch("old.log", 0);
    EXPECT_EQ(tess::newest_log_in(logs()).value(), logs() / "old.log");
}

// Missing folder, empty folder, folder with no matching name, and a file in place of the folder
// each give their own error.
TEST_F(NewestLog, FailsWithTheTextOfEachMissingPiece) {
    EXPECT_EQ(tess::newest_log_in(logs()).error(), "Logs directory does not exist");
    std::filesystem::create_directories(logs());
    EXPECT_EQ(tess::newest_log_in(logs()).error(), "No log files found");
    touch("notes.LOG", 0);
    EXPECT_EQ(tess::newest_log_in(logs()).error(), "No log files found");
    std::filesystem::remove_all(logs());
    write_text(logs(), "a file where the folder should be");
    auto listed = tess::newest_log_in(logs());
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().rfind("Failed to read logs directory: ", 0), 0u) << listed.error();
}

// The two log commands through the command table, with the roaming folder pointed at a temporary one.
class LogCommands : public NewestLog {
protected:
    // Pointing `XDG_DATA_HOME` at the temporary folder makes the commands look in the same `logs`
    // folder that `touch` fills.
    void SetUp() override {
        env.set("XDG_DATA_HOME", dir.path().string());
        tess::register_all_commands(table);
    }
    tess::CommandResult call(const std::string& name) {
        // The result starts as a failure, so a callback that never fires shows up as "no reply".
        tess::CommandResult result = tess::fail("no reply");
        table.dispatch(name, tess::Json::object(), sink, [&](const tess::CommandResult& r) { result = r; });
        return result;
    }
    tess::testing::ScopedEnv env;
    tess::NullEventSink sink;
    tess::CommandTable table;
};

TEST_F(LogCommands, ReturnThePathAndTheWholeTextOfTheNewestLog) {
    touch("tessarine_installer_2025-05-01_18-30-21.log", 5);
    write_text(logs() / "tessarine_installer_2025-05-01_18-30-21.log", "10:00:00 [INFO] a\n10:00:01 [WARN] b\n");
    EXPECT_EQ(call("get_log_file_path").value(), (logs() / "tessarine_installer_2025-05-01_18-30-21.log").string());
    EXPECT_EQ(call("get_log_content").value(), "10:00:00 [INFO] a\n10:00:01 [WARN] b\n");
}

// Bytes that are not valid UTF-8 make reading fail, yet the path command still names the file.
TEST_F(LogCommands, ContentFailsOnAFolderOrInvalidUtf8WhileThePathIsStillGiven) {
    write_text(logs() / "bad.log", std::string("ok \xff\xfe bytes\n"));
    auto content = call("get_log_content");
    ASSERT_FALSE(content.ok());
    EXPECT_EQ(content.error().rfind("Failed to read log file: ", 0), 0u) << content.error();
    EXPECT_EQ(call("get_log_file_path").value(), (logs() / "bad.log").string());

    std::filesystem::create_directories(logs() / "archive.log");
    // The folder's future time makes it the newest entry, so the content command tries to read a
    // directory.
    std::filesystem::last_write_time(logs() / "archive.log",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::minutes(1));
    auto folder = call("get_log_content");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().rfind("Failed to read log file: ", 0), 0u) << folder.error();
}

TEST_F(LogCommands, MissingFolderIsReported) {
    EXPECT_EQ(call("get_log_file_path").error(), "Logs directory does not exist");
    EXPECT_EQ(call("get_log_content").error(), "Logs directory does not exist");
}

}  // namespace
