/*
 * Drives the tessarine-invoke program through run_invoke to test two commands,
 * check_modpack_metadata and fix_metadata_version, against an instance folder under a temporary
 * game directory. Each run gets its own XDG_DATA_HOME, and log_text gathers every log file written
 * across a test's runs. check_modpack_metadata answers with one JSON line on standard output,
 * whose member order the tests check as text. fix_metadata_version prints progress lines and then
 * true or false, and rewrites version_number when it equals a value in its suspicious list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/invoke.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"
#include "utils/json.hpp"

namespace {

using tess::testing::lines_of;

namespace fs = std::filesystem;
using tess::Json;
using tess::testing::InvokeRun;
using tess::testing::read_text;
using tess::testing::TempDir;
using tess::testing::write_text;

// Runs one command through tessarine-invoke with its log kept in the test's folder.
class MetadataCommands : public ::testing::Test {
protected:
    // args is passed as its dump(), so the command receives a single JSON text argument.
    InvokeRun invoke(const std::string& command, const Json& args) {
        tess::testing::InvokeOptions options;
        // One folder per run: runs within one second would share a log file name.
        options.env["XDG_DATA_HOME"] = (temp_ / "appdata" / std::to_string(++runs_)).string();
        return tess::testing::run_invoke({command, args.dump()}, options);
    }
    // The command's answer: the last line of standard output.
    static Json answer(const InvokeRun& run) {
        auto lines = lines_of(run.out);
        EXPECT_FALSE(lines.empty()) << run.err;
        // Returns null when nothing was printed, after recording the failure together with
        // standard error.
        if (lines.empty()) return nullptr;
        auto parsed = tess::parse_json(lines.back());
        EXPECT_TRUE(parsed) << lines.back();
        // A line that is not JSON gives the default Json, so later comparisons fail instead of
        // reading garbage.
        return parsed ? *parsed : Json();
    }
    std::string log_text() const {
        std::string all;
        // Walks every run folder, so messages from any earlier run of the test are found too.
        for (const auto& entry : fs::recursive_directory_iterator(temp_ / "appdata")) {
            if (entry.is_regular_file()) all += read_text(entry.path());
        }
        return all;
    }
    fs::path game() const { return temp_ / "minecraft"; }
    // The instance is instances/tessarine below the game folder and holds mrpack_meta.json.
    // Nothing here creates these paths; each test creates what it needs.
    fs::path instance() const { return game() / "instances" / "tessarine"; }
    fs::path metadata() const { return instance() / "mrpack_meta.json"; }

    TempDir temp_;
    // Counts runs so that each one gets its own log folder.
    int runs_ = 0;
};

// Walks one instance through each outcome in turn: no instance folder, no metadata file, valid
// objects and arrays, JSON with trailing text, and a directory in place of the file.
TEST_F(MetadataCommands, CheckAnswersEachOutcomeWithMembersInOrder) {
    fs::create_directories(game());
    const std::string game_text = game().string();

    auto no_instance = invoke("check_modpack_metadata", {{"minecraftPath", game_text}});
    ASSERT_EQ(no_instance.exit_code, 0) << no_instance.err;
    EXPECT_EQ(answer(no_instance).dump(),
              Json({{"exists", false}, {"message", "Instance directory does not exist"}, {"path", instance().string()}})
                  .dump());

    // The instance folder now exists, so the answer gains meta_exists.
    fs::create_directories(instance());
    auto no_file = invoke("check_modpack_metadata", {{"minecraftPath", game_text}});
    EXPECT_EQ(answer(no_file).dump(), Json({{"exists", false},
                                            {"meta_exists", false},
                                            {"message", "Metadata file does not exist"},
                                            {"path", metadata().string()}})
                                          .dump());

    write_text(metadata(), "{\n  \"version_number\": \"1.0.2\",\n  \"id\": \"abc\"\n}");
    auto good = invoke("check_modpack_metadata", {{"minecraftPath", game_text}});
    // Compared against literal text, so meta_content must follow meta_exists, and the metadata
    // keeps its own member order, version_number before id.
    EXPECT_EQ(answer(good).dump(),
              R"({"exists":true,"meta_exists":true,"meta_content":{"version_number":"1.0.2","id":"abc"}})");

    write_text(metadata(), "{}");
    EXPECT_EQ(answer(invoke("check_modpack_metadata", {{"minecraftPath", game_text}})).dump(),
              R"({"exists":true,"meta_exists":true,"meta_content":{}})");

    write_text(metadata(), "[1, 2]");
    // Any JSON value is returned as meta_content, not only objects.
    EXPECT_EQ(answer(invoke("check_modpack_metadata", {{"minecraftPath", game_text}})).dump(),
              R"({"exists":true,"meta_exists":true,"meta_content":[1,2]})");

    // Two values in one file make parsing fail with trailing characters. The answer then carries
    // the error and the raw text instead of meta_content.
    write_text(metadata(), "{\"version_number\": \"1.0\"} {}");
    auto trailing = answer(invoke("check_modpack_metadata", {{"minecraftPath", game_text}}));
    ASSERT_TRUE(trailing.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : trailing.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"exists", "meta_exists", "error", "raw_content"}));
    // rfind from position 0 returns 0 only when the message starts with the given prefix.
    EXPECT_EQ(trailing["error"].get<std::string>().rfind("Error parsing metadata content: trailing characters", 0), 0u)
        << trailing;
    EXPECT_EQ(trailing["raw_content"], "{\"version_number\": \"1.0\"} {}");

    fs::remove(metadata());
    // A directory at the metadata path exists but cannot be read as a file. This gives a read
    // error, and no raw_content member.
    fs::create_directory(metadata());
    auto unreadable = answer(invoke("check_modpack_metadata", {{"minecraftPath", game_text}}));
    EXPECT_EQ(unreadable["exists"], true);
    EXPECT_EQ(unreadable["meta_exists"], true);
    EXPECT_EQ(unreadable["error"].get<std::string>().rfind("Error reading metadata file: ", 0), 0u) << unreadable;
    EXPECT_FALSE(unreadable.contains("raw_content"));

    // The log gathers every run above, so both the successful parse and the trailing-text error
    // appear in it.
    const std::string log = log_text();
    EXPECT_NE(log.find("[INFO] Checking modpack metadata at: " + game_text), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO] Instance path: " + instance().string()), std::string::npos);
    EXPECT_NE(log.find("[INFO] Successfully parsed metadata content"), std::string::npos);
    EXPECT_NE(log.find("[ERROR] Error parsing metadata content: "), std::string::npos);
}

// The file holds the one suspicious version, 201.0.0. The command rewrites the whole file with
// two-space indentation, keeps member order and leaves no final newline, so the nested extra array
// is spread over separate lines.
TEST_F(MetadataCommands, FixReplacesOnlyTheDamagedVersionInPlace) {
    write_text(metadata(),
               "{\n  \"id\": \"abc\",\n  \"name\": \"Tessarine\",\n  \"version_number\": \"201.0.0\",\n"
               "  \"installed_at\": \"2025-03-01T17:04:09+00:00\",\n  \"extra\": [1, {\"b\": 2, \"a\": 1}]\n}\n");
    const Json args = {{"minecraftPath", game().string()}, {"newVersion", "1.0.2"}};

    auto fixed = invoke("fix_metadata_version", args);
    ASSERT_EQ(fixed.exit_code, 0) << fixed.err;
    const std::vector<std::string> expected_lines = {
        "METADATA FIX: Starting metadata fix check",
        "METADATA FIX: Minecraft path: " + game().string(),
        "METADATA FIX: New version to use: 1.0.2",
        "METADATA FIX: Instance directory: " + instance().string(),
        "METADATA FIX: Metadata path: " + metadata().string(),
        "METADATA FIX: Successfully read metadata file",
        "METADATA FIX: Successfully parsed metadata",
        "METADATA FIX: Current version in metadata: '201.0.0'",
        "METADATA FIX: Found corrupted version: 201.0.0, updating to 1.0.2",
        "METADATA FIX: Successfully fixed corrupted metadata",
        "true",
    };
    // Standard output must be exactly these progress lines followed by the answer, which is true
    // when the file was changed.
    EXPECT_EQ(lines_of(fixed.out), expected_lines);
    EXPECT_EQ(read_text(metadata()),
              "{\n  \"id\": \"abc\",\n  \"name\": \"Tessarine\",\n  \"version_number\": \"1.0.2\",\n"
              "  \"installed_at\": \"2025-03-01T17:04:09+00:00\",\n  \"extra\": [\n    1,\n    {\n      \"b\": 2,\n    "
              "  \"a\": 1\n    }\n  ]\n}");

    // A second run finds 1.0.2, which is not in the list, so nothing changes and the answer is
    // false.
    auto again = invoke("fix_metadata_version", args);
    auto again_lines = lines_of(again.out);
    ASSERT_GE(again_lines.size(), 2u);
    EXPECT_EQ(again_lines[again_lines.size() - 2],
              "METADATA FIX: Version '1.0.2' is not in suspicious list [\"201.0.0\"], no fix needed");
    EXPECT_EQ(again_lines.back(), "false");
}

TEST_F(MetadataCommands, FixLeavesEverythingElseUntouched) {
    // Near misses of the suspicious value: a trailing space, a number, no version_number, a
    // top-level array, and a longer version string.
    const std::vector<std::string> untouched = {
        R"({"version_number": "201.0.0 "})",  R"({"version_number": 201.0})", R"({"id": "abc"})", R"(["201.0.0"])",
        R"({"version_number": "201.0.0.1"})",
    };
    for (const auto& content : untouched) {
        write_text(metadata(), content);
        auto run = invoke("fix_metadata_version", {{"minecraftPath", game().string()}, {"newVersion", "1.0.2"}});
        EXPECT_EQ(lines_of(run.out).back(), "false") << content;
        // Compared byte for byte, so even reformatting the file would count as a change.
        EXPECT_EQ(read_text(metadata()), content);
    }
    write_text(metadata(), R"({"version_number": 5})");
    auto number = invoke("fix_metadata_version", {{"minecraftPath", game().string()}, {"newVersion", "1.0.2"}});
    // A version that is not a string is reported as the empty string.
    EXPECT_NE(number.out.find("METADATA FIX: Current version in metadata: ''\n"), std::string::npos);

    write_text(metadata(), R"({"version_number": "201.0.0"})");
    // An empty newVersion is still written, replacing the version with an empty string.
    auto emptied = invoke("fix_metadata_version", {{"minecraftPath", game().string()}, {"newVersion", ""}});
    EXPECT_EQ(lines_of(emptied.out).back(), "true");
    EXPECT_EQ(read_text(metadata()), "{\n  \"version_number\": \"\"\n}");
}

// A missing folder or file is a normal answer: false with exit code 0. A file that cannot be
// parsed or read ends the command with exit code 1 and leaves the file as it was.
TEST_F(MetadataCommands, FixAnswersFalseWithoutInstanceOrFileAndFailsOnBadFiles) {
    const Json args = {{"minecraftPath", game().string()}, {"newVersion", "1.0.2"}};
    auto no_instance = invoke("fix_metadata_version", args);
    EXPECT_EQ(no_instance.exit_code, 0);
    auto lines = lines_of(no_instance.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "METADATA FIX: Instance directory doesn't exist, nothing to fix");
    EXPECT_EQ(lines.back(), "false");

    fs::create_directories(instance());
    auto no_file = lines_of(invoke("fix_metadata_version", args).out);
    ASSERT_GE(no_file.size(), 2u);
    EXPECT_EQ(no_file[no_file.size() - 2], "METADATA FIX: Metadata file doesn't exist, nothing to fix");
    EXPECT_EQ(no_file.back(), "false");

    // The closing brace is left out, so parsing fails.
    write_text(metadata(), "{\"version_number\": \"201.0.0\"");
    auto broken = invoke("fix_metadata_version", args);
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_NE(broken.err.find("Failed to parse metadata: "), std::string::npos) << broken.err;
    EXPECT_NE(broken.out.find("METADATA FIX: Failed to parse metadata: "), std::string::npos);
    EXPECT_EQ(read_text(metadata()), "{\"version_number\": \"201.0.0\"");

    fs::remove(metadata());
    // A directory at the metadata path makes the read fail, which is reported on standard error.
    fs::create_directory(metadata());
    auto unreadable = invoke("fix_metadata_version", args);
    EXPECT_EQ(unreadable.exit_code, 1);
    EXPECT_NE(unreadable.err.find("Failed to read metadata file: "), std::string::npos) << unreadable.err;
}

}  // namespace
