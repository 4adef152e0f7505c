/*
 * Tests the two records an install leaves in an instance folder: the `.changed_paths` list and the
 * `mrpack_meta.json` metadata, and how the version number written there is chosen. Each test works
 * in its own `TempDir`. Files from an earlier run are written first, which shows that each write
 * replaces the old content rather than merging or appending. The version tests switch the runtime
 * settings with `ConfigOverride`, whose destructor restores the defaults, so those blocks must
 * stay scoped.
 */
#include "installation/instance_records.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "runtime/config.hpp"
#include "support/temp_dir.hpp"

namespace {

using tess::testing::read_text;
using tess::testing::TempDir;
using tess::testing::write_text;

// Builds a `Modpack` with a fixed id, name and description, so only the version varies between
// tests; id, name and version all appear in the metadata layout below.
tess::Modpack record(std::string version) {
    tess::Modpack modpack;
    modpack.id = "abc";
    modpack.name = "Tessarine";
    modpack.description = "D";
    modpack.version = std::move(version);
    return modpack;
}

// Puts the built-in settings back after a test that replaced them.
class ConfigOverride {
public:
    // Turns the Modrinth API off and sets the CDN address; `cdn_url` is spliced into the settings
    // text as is.
    explicit ConfigOverride(const std::string& cdn_url) {
        tess::replace_config_text(R"({"disableModrinthApi": true, "modrinthCdnUrl": ")" + cdn_url + "\"}");
    }
    // Restores the settings the other tests expect; it also runs when an assertion leaves the
    // scope early.
    ~ConfigOverride() { tess::replace_config_text(R"({"disableModrinthApi": false, "modrinthCdnUrl": ""})"); }
};

TEST(ChangedPaths, JoinsWithLineFeedsAndNoneAfterTheLast) {
    TempDir dir;
    write_text(dir / ".changed_paths", "an older, longer list\nof paths\n");
    // The input repeats `mods/a.jar` and holds a backslash, and both come back as given: no
    // duplicates are removed and no separators are converted. The older, longer content is fully
    // replaced.
    ASSERT_TRUE(tess::write_changed_paths(dir.path(), {"mods/a.jar", "config\\x.json", "mods/a.jar"}));
    EXPECT_EQ(read_text(dir / ".changed_paths"), "mods/a.jar\nconfig\\x.json\nmods/a.jar");

    // An empty list still leaves the file in place, truncated to zero bytes, rather than removing
    // it.
    ASSERT_TRUE(tess::write_changed_paths(dir.path(), {}));
    EXPECT_TRUE(std::filesystem::exists(dir / ".changed_paths"));
    EXPECT_EQ(read_text(dir / ".changed_paths"), "");
}

TEST(ChangedPaths, FailsWithTheSystemError) {
    TempDir dir;
    // The parent folder does not exist, so the write fails, and the error carries the system's "os
    // error" text.
    auto written = tess::write_changed_paths(dir / "missing-instance", {"x"});
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("os error"), std::string::npos) << written.error();
}

TEST(InstallMetadata, WritesFourKeysTwoSpaceIndentedWithoutFinalLineFeed) {
    TempDir dir;
    // Older text with an extra key shows that the file is truncated, not merged with the new keys.
    write_text(dir / "mrpack_meta.json", R"({"version_number": "0.1", "extra": "from an older run with more text"})");
    ASSERT_TRUE(tess::write_install_metadata(dir.path(), record("1.0.2")));
    const std::string text = read_text(dir / "mrpack_meta.json");
    // Key order is fixed as id, name, version_number, installed_at, and description is not
    // written. The time is UTC written as `+00:00`, with an optional fraction of 3, 6 or 9 digits,
    // and no line feed follows the closing brace.
    static const std::regex layout(
        "\\{\n"
        "  \"id\": \"abc\",\n"
        "  \"name\": \"Tessarine\",\n"
        "  \"version_number\": \"1.0.2\",\n"
        "  \"installed_at\": \"\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})?\\+00:00\"\n"
        "\\}");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST(InstallMetadata, TakesTheVersionFromTheCdnAddressWhenThereIsOne) {
    struct Case {
        const char* cdn;
        const char* record_version;
        std::optional<std::string> written;
    };
    // The version comes from the file name in the CDN address. `Tessarine-1.2.3.mrpack` gives
    // 1.2.3. `%20` is not decoded, so its 20 joins the digits and gives 201.2.3. An empty address
    // falls back to the record's version, and a name with no version gives nullopt.
    const std::vector<Case> cases = {
        {"", "latest", "latest"},
        {"https://cdn.example.com/files/Tessarine-1.2.3.mrpack", "1.0.0", "1.2.3"},
        {"https://cdn.example.com/files/Tessarine%201.2.3.mrpack", "1.0.0", "201.2.3"},
        {"https://cdn.example.com/files/pack.mrpack", "1.0.0", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tess::installed_version_number(record(c.record_version), c.cdn), c.written) << c.cdn;
    }

    // Through the settings: no version in the address leaves an existing file as it was.
    TempDir dir;
    write_text(dir / "mrpack_meta.json", "earlier");
    {
        // A nullopt version makes `write_install_metadata` report success without touching the
        // file, so "earlier" survives.
        ConfigOverride config("https://cdn.example.com/files/pack.mrpack");
        ASSERT_TRUE(tess::write_install_metadata(dir.path(), record("1.0.0")));
        EXPECT_EQ(read_text(dir / "mrpack_meta.json"), "earlier");
    }
    {
        // When the address holds a version, it takes precedence over the record's 1.0.0.
        ConfigOverride config("https://cdn.example.com/files/Tessarine-2.0.1.mrpack");
        ASSERT_TRUE(tess::write_install_metadata(dir.path(), record("1.0.0")));
        EXPECT_NE(read_text(dir / "mrpack_meta.json").find("\"version_number\": \"2.0.1\""), std::string::npos);
    }
}

TEST(InstallMetadata, ReportsAnUnwritableFile) {
    TempDir dir;
    // Unlike `write_changed_paths`, this failure is a fixed message with no system error text.
    auto written = tess::write_install_metadata(dir / "missing-instance", record("1.0.0"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Failed to write metadata file");
}

}  // namespace
