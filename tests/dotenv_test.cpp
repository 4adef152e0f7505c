/*
 * Tests the dotenv support in three parts: parsing text into ordered name/value entries, finding
 * the nearest .env file by walking up from a folder, and loading it into the process environment.
 * Parsing is checked for comments, export prefixes, trimming, both quote styles and line-numbered
 * errors. Searching and loading run in a temporary folder, and loading also goes through scoped
 * environment and working-directory helpers.
 */
#include "runtime/dotenv.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using tess::testing::TempDir;
using tess::testing::write_text;

TEST(DotenvText, ReadsEntriesInOrderWithCommonSyntax) {
    // Double quotes turn \n into a real newline and keep a # inside; single quotes keep $HOME and
    // the backslash as they are. An unquoted value loses its export prefix, the spaces around =
    // and its trailing comment. The \r before the final newline is dropped, so EMPTY ends up
    // empty.
    auto entries = tess::parse_dotenv(
        "# comment\n"
        "VITE_MODPACK_VERSION=1.2.3\n"
        "\n"
        "export SPACED = value with spaces # trailing comment\n"
        "QUOTED=\"a\\nb # not a comment\"\n"
        "SINGLE='$HOME \\n'\n"
        "EMPTY=\r\n");
    ASSERT_TRUE(entries.ok()) << entries.error();
    // The comment line and the blank line produce no entries, and the rest keep their order in the
    // text.
    tess::EnvEntries expected{{"VITE_MODPACK_VERSION", "1.2.3"},
                              {"SPACED", "value with spaces"},
                              {"QUOTED", "a\nb # not a comment"},
                              {"SINGLE", "$HOME \\n"},
                              {"EMPTY", ""}};
    EXPECT_EQ(*entries, expected);
}

TEST(DotenvText, ALineThatCannotBeReadFailsTheLoading) {
    // A name with no =, a name that starts with a digit, and an unclosed double quote each fail
    // the whole parse.
    for (const char* text : {"JUST_A_NAME\n", "1BAD=x\n", "A=\"open\n"}) {
        auto entries = tess::parse_dotenv(text);
        EXPECT_FALSE(entries.ok()) << text;
    }
    EXPECT_EQ(tess::parse_dotenv("OK=1\nbroken line\n").error(), "line 2: expected NAME=VALUE");
}

TEST(DotenvSearch, FindsTheFileInTheNearestFolderThenInParents) {
    TempDir dir;
    auto deep = dir / "a/b/c";
    std::filesystem::create_directories(deep);
    write_text(dir / "a/.env", "FROM=a\n");
    // With only a/.env present, the search from a/b/c climbs two levels to reach it; once
    // a/b/c/.env exists, the nearer file wins.
    EXPECT_EQ(tess::find_dotenv(deep).value(), dir / "a/.env");
    write_text(dir / "a/b/c/.env", "FROM=c\n");
    EXPECT_EQ(tess::find_dotenv(deep).value(), dir / "a/b/c/.env");
}

TEST(DotenvSearch, AFolderNamedDotEnvIsPassedOverForTheParentsFile) {
    TempDir dir;
    auto deep = dir / "a/b";
    std::filesystem::create_directories(deep / ".env/bin");  // a Python virtual environment
    write_text(dir / "a/.env", "FROM=a\n");
    // A directory called .env does not end the search, so the file one level up is returned.
    EXPECT_EQ(tess::find_dotenv(deep).value(), dir / "a/.env");
}

TEST(DotenvSearch, ReportsPathNotFoundWhenNoFolderHasOne) {
    TempDir dir;
    auto found = tess::find_dotenv(dir.path());
    // A .env higher up than the temporary folder would be found legitimately.
    if (found.ok()) GTEST_SKIP() << "a .env exists above " << dir.path();
    EXPECT_EQ(found.error(), "path not found");
}

TEST(DotenvLoading, VariablesAlreadySetKeepTheirValues) {
    TempDir dir;
    write_text(dir / ".env", "TESS_PARENT_SET=from-file\nTESS_ONLY_IN_FILE=file\nTESS_EMPTY_IN_FILE=\n");
    tess::testing::ScopedEnv env;
    // The parent value is set first and the other two names are unset, so only names absent from
    // the environment take the file's value.
    env.set("TESS_PARENT_SET", "from-parent").unset("TESS_ONLY_IN_FILE").unset("TESS_EMPTY_IN_FILE");
    tess::testing::ScopedWorkingDirectory cwd(dir.path().string());
    ASSERT_TRUE(tess::load_dotenv().ok());
    EXPECT_STREQ(std::getenv("TESS_PARENT_SET"), "from-parent");
    EXPECT_STREQ(std::getenv("TESS_ONLY_IN_FILE"), "file");
    // An empty value in the file still defines the variable, as an empty string rather than
    // leaving it unset.
    ASSERT_NE(std::getenv("TESS_EMPTY_IN_FILE"), nullptr);
    EXPECT_STREQ(std::getenv("TESS_EMPTY_IN_FILE"), "");
}

}  // namespace
