/*
 * Tests the user-directory lookups with HOME and XDG_CONFIG_HOME pointed into a temporary folder
 * through ScopedEnv. The Minecraft folder is computed without being created. The Downloads
 * subfolder is created on demand and follows user-dirs.dirs. Each failure has its own text, and
 * the utility commands return the same answers as the lookups.
 */
#include "launchers/directories.hpp"

#include <gtest/gtest.h>

#include "commands/commands.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using tess::testing::ScopedEnv;
using tess::testing::TempDir;
using tess::testing::write_text;

class Directories : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME is also moved inside the test home so that no real user-dirs.dirs is read.
    void SetUp() override { env.set("HOME", home.path().string()).set("XDG_CONFIG_HOME", (home / ".config").string()); }
    TempDir home;
    ScopedEnv env;
};

TEST_F(Directories, MinecraftDirectoryIsUnderTheProfileFolderWhetherOrNotItExists) {
    EXPECT_EQ(tess::minecraft_directory().value(), (home / ".minecraft").string());
    EXPECT_FALSE(std::filesystem::exists(home / ".minecraft"));
}

TEST_F(Directories, NoProfileFolderFailsBothLookupsWithTheUserDirectoriesText) {
    env.unset("HOME");
    // Without HOME, both lookups fail with the same text.
    EXPECT_EQ(tess::minecraft_directory().error(), "Unable to find user directories");
    EXPECT_EQ(tess::downloads_directory().error(), "Unable to find user directories");
}

TEST_F(Directories, DownloadsSubfolderIsCreatedOnDemand) {
    auto dir = tess::downloads_directory();
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(*dir, (home / "Downloads/tessarine").string());
    EXPECT_TRUE(std::filesystem::is_directory(*dir));
}

TEST_F(Directories, DownloadsFollowsTheUserDirsFile) {
    write_text(home / ".config/user-dirs.dirs",
               "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\nXDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
    // "$HOME" in the file stands for the test home, so the localised Descargas folder is used.
    EXPECT_EQ(tess::downloads_directory().value(), (home / "Descargas/tessarine").string());
}

TEST_F(Directories, AnExistingEntryIsReturnedUnchangedEvenWhenItIsAFile) {
    // An existing file at the path is returned as it is, with no error, and is not replaced.
    write_text(home / "Downloads/tessarine", "not a folder");
    EXPECT_EQ(tess::downloads_directory().value(), (home / "Downloads/tessarine").string());
    EXPECT_TRUE(std::filesystem::is_regular_file(home / "Downloads/tessarine"));
}

TEST_F(Directories, CreationFailureHasItsOwnText) {
    // A file named Downloads makes creating the subfolder fail, which is reported with its own
    // text.
    write_text(home / "Downloads", "a file where the Downloads folder should be");
    EXPECT_EQ(tess::downloads_directory().error(), "Failed to create tessarine directory in Downloads");
}

TEST_F(Directories, IsExistingDirectoryOnlyForDirectories) {
    write_text(home / "file", "x");
    std::filesystem::create_directories(home / "dir");
    std::filesystem::create_directory_symlink(home / "dir", home / "link");
    EXPECT_TRUE(tess::is_existing_directory((home / "dir").string()));
    // A symbolic link to a directory counts as a directory; a plain file, a missing path or an
    // empty text does not.
    EXPECT_TRUE(tess::is_existing_directory((home / "link").string()));
    EXPECT_FALSE(tess::is_existing_directory((home / "file").string()));
    EXPECT_FALSE(tess::is_existing_directory((home / "missing").string()));
    EXPECT_FALSE(tess::is_existing_directory(""));
}

TEST_F(Directories, UtilityCommandsAnswerWithTheLookups) {
    tess::CommandTable table;
    tess::register_all_commands(table);
    tess::NullEventSink sink;
    auto call = [&](const std::string& name, tess::Json args) {
        // The result starts as a failure so that a missing reply shows up; it is read right after
        // dispatch, which assumes these commands reply synchronously.
        tess::CommandResult result = tess::fail("no reply");
        table.dispatch(name, std::move(args), sink, [&](const tess::CommandResult& r) { result = r; });
        return result;
    };
    EXPECT_EQ(call("get_minecraft_directory", tess::Json::object()).value(), (home / ".minecraft").string());
    EXPECT_EQ(call("get_downloads_directory", tess::Json::object()).value(), (home / "Downloads/tessarine").string());
    EXPECT_EQ(call("directory_exists", {{"path", (home / "Downloads").string()}}).value(), true);
    env.set("TESS_EMPTY_VALUE", "").unset("TESS_UNSET_VALUE");
    // A variable set to an empty value is found and returned as ""; an unset one gives the
    // not-found error.
    EXPECT_EQ(call("get_env_var", {{"varName", "TESS_EMPTY_VALUE"}}).value(), "");
    EXPECT_EQ(call("get_env_var", {{"varName", "TESS_UNSET_VALUE"}}).error(),
              "Environment variable TESS_UNSET_VALUE not found");
    // A value that is not valid UTF-8 is reported exactly like an unset variable.
    env.set("TESS_BAD_UTF8", "\xff");
    EXPECT_EQ(call("get_env_var", {{"varName", "TESS_BAD_UTF8"}}).error(),
              "Environment variable TESS_BAD_UTF8 not found");
    env.unset("HOME");
    EXPECT_EQ(call("get_minecraft_directory", tess::Json::object()).error(), "Unable to find user directories");
}

}  // namespace
