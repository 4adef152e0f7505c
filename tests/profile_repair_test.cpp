/*
 * Exercises repair_launcher_profile on a temporary .minecraft folder. It backs up
 * launcher_profiles.json, runs a pre-repair check, rewrites the profile through a launcher adapter
 * and verifies it. The backup is restored when the install fails or the profile is still missing
 * afterwards. Missing instance folders and placeholder metadata are created too. The fixture
 * passes either a factory giving real adapters, with the Minecraft one built from an empty vector,
 * or one wrapping a ScriptedAdapter. A ScriptedAdapter's install and check return what the test
 * decides. Stdout is captured per call so tests can assert on printed lines.
 */
#include "installation/profile_repair.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "launchers/launcher_profiles.hpp"
#include "launchers/minecraft_launcher.hpp"
#include "support/temp_dir.hpp"
#include "utils/json.hpp"

namespace {

namespace fs = std::filesystem;
using tess::Json;
using tess::testing::read_text;
using tess::testing::TempDir;
using tess::testing::write_text;

// Returns keys in iteration order; tests use it to check the order in which objects were written,
// which here is insertion order rather than alphabetical.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// An adapter whose install and check do what the test says, to reach the restore paths.
class ScriptedAdapter final : public tess::LauncherAdapter {
public:
    // Must be set before the repair runs, since calling an empty std::function throws.
    std::function<tess::Status()> install;
    std::function<tess::Result<bool>()> check;
    // Counts check_profile calls, so a test can prove the verification step was skipped after a
    // failed install.
    int checks = 0;

    tess::Status install_profile(const tess::Modpack&, const std::string&, const std::string&) override {
        return install();
    }
    tess::Result<bool> check_profile(const std::string&, const std::string&) override {
        ++checks;
        return check();
    }
    tess::Status launch(const std::string&, const std::string&) override { return tess::fail("not used"); }
};

class ProfileRepair : public ::testing::Test {
protected:
    // Only .minecraft is created; each test writes launcher_profiles.json itself when it wants
    // one.
    void SetUp() override { fs::create_directories(game_dir()); }

    fs::path game_dir() const { return dir_ / ".minecraft"; }
    std::string gamepath() const { return game_dir().string(); }
    fs::path instance_dir() const { return game_dir() / "instances" / "tessarine"; }
    fs::path metadata_file() const { return instance_dir() / "mrpack_meta.json"; }
    fs::path profiles_file() const { return game_dir() / "launcher_profiles.json"; }
    fs::path backup_file() const { return game_dir() / "launcher_profiles.json.bak"; }

    static Json modpack(std::string version = "1.4.0") {
        return Json{{"id", "tessarine"}, {"name", "Tessarine"}, {"description", "D"}, {"version", std::move(version)}};
    }

    // Runs the repair with the real adapters, but an icon that needs no file.
    tess::Status repair(const Json& argument) {
        ::testing::internal::CaptureStdout();
        // The factory receives the launcher type: modrinth goes to make_launcher_adapter, and any
        // other type gets a MinecraftLauncherAdapter built from an empty vector.
        auto status = tess::repair_launcher_profile(argument, gamepath(), [](std::string_view type) {
            if (type == "modrinth") return tess::make_launcher_adapter(type);
            return std::unique_ptr<tess::LauncherAdapter>(
                new tess::MinecraftLauncherAdapter(std::vector<std::string>{}));
        });
        out_ = ::testing::internal::GetCapturedStdout();
        return status;
    }
    tess::Status repair_with(ScriptedAdapter& adapter, const Json& argument) {
        ::testing::internal::CaptureStdout();
        // Each call returns a new ForwardingAdapter, so the repair owns only the wrapper while the
        // test's ScriptedAdapter outlives it and keeps its call count.
        auto status = tess::repair_launcher_profile(argument, gamepath(), [&adapter](std::string_view) {
            return std::unique_ptr<tess::LauncherAdapter>(new ForwardingAdapter(adapter));
        });
        out_ = ::testing::internal::GetCapturedStdout();
        return status;
    }
    // The text must be directly followed by a newline, so this checks how a printed line ends, not
    // where it starts.
    bool printed(const std::string& line) const { return out_.find(line + "\n") != std::string::npos; }

    // Lets the repair hold a unique_ptr without owning the test's adapter; every call is passed on
    // to target.
    struct ForwardingAdapter final : tess::LauncherAdapter {
        explicit ForwardingAdapter(ScriptedAdapter& to) : target(to) {}
        tess::Status install_profile(const tess::Modpack& m, const std::string& g, const std::string& i) override {
            return target.install_profile(m, g, i);
        }
        tess::Result<bool> check_profile(const std::string& g, const std::string& i) override {
            return target.check_profile(g, i);
        }
        tess::Status launch(const std::string& g, const std::string& i) override { return target.launch(g, i); }
        ScriptedAdapter& target;
    };

    TempDir dir_;
    std::string out_;
};

// With metadata and .pack already present, only launcher_profiles.json changes. Metadata bytes
// stay equal, the backup holds the old profiles text exactly, and the new profile is added after
// the existing one under the key new_profile_key gives.
TEST_F(ProfileRepair, DeletedProfileIsWrittenAgainWithBackupAndMetadataUntouched) {
    const std::string metadata = "{\n  \"id\": \"tessarine\",\n  \"version_number\": \"1.3.0\"\n}\n";
    write_text(metadata_file(), metadata);
    fs::create_directories(instance_dir() / ".pack");
    const std::string profiles = R"({"profiles":{"other":{"name":"Vanilla"}},"settings":{"crashAssistance":true}})";
    write_text(profiles_file(), profiles);

    ASSERT_TRUE(repair(modpack()).ok()) << out_;
    EXPECT_EQ(read_text(metadata_file()), metadata);
    EXPECT_EQ(read_text(backup_file()), profiles);
    const Json after = *tess::parse_json(read_text(profiles_file()));
    EXPECT_EQ(keys_of(after["profiles"]),
              (std::vector<std::string>{"other", tess::new_profile_key("tessarine", "tessarine")}));
    EXPECT_TRUE(printed("Pre-repair check: profile exists = false"));
    EXPECT_TRUE(printed("Profile does not exist, repair is needed"));
    EXPECT_TRUE(printed("VERIFICATION SUCCESSFUL: Profile now exists in launcher_profiles.json"));
    EXPECT_FALSE(printed("Creating .pack directory"));
}

// Without an instance folder the repair makes .pack and writes pretty metadata with no final
// newline. Its keys come in the order id, name, version_number, installed_at, the version comes
// from the argument, and installed_at is a UTC time with 0, 3, 6 or 9 fraction digits.
TEST_F(ProfileRepair, MissingInstanceGetsFoldersAndPlaceholderMetadata) {
    write_text(profiles_file(), R"({"profiles":{}})");
    ASSERT_TRUE(repair(modpack("2.0.0")).ok()) << out_;
    EXPECT_TRUE(fs::is_directory(instance_dir() / ".pack"));

    const std::string text = read_text(metadata_file());
    EXPECT_NE(text.back(), '\n');
    const Json metadata = *tess::parse_json(text);
    EXPECT_EQ(text, tess::pretty_json(metadata));
    EXPECT_EQ(keys_of(metadata), (std::vector<std::string>{"id", "name", "version_number", "installed_at"}));
    EXPECT_EQ(metadata["id"], "tessarine");
    EXPECT_EQ(metadata["name"], "Tessarine");
    EXPECT_EQ(metadata["version_number"], "2.0.0");
    EXPECT_TRUE(std::regex_match(metadata["installed_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")));
    EXPECT_TRUE(printed("WARNING: Metadata file doesn't exist. Creating placeholder..."));
}

TEST_F(ProfileRepair, MetadataWithoutVersionNumberIsCompletedOnlyThen) {
    write_text(profiles_file(), R"({"profiles":{}})");
    struct Case {
        std::string before;
        std::string after;
    };
    // Only an object lacking a version_number key is changed: the key is appended after the
    // existing ones and the file is rewritten pretty. A value of any type, even null, counts as
    // present, and a non-object or unparsable file is left byte for byte.
    const std::vector<Case> cases = {
        {R"({"name":"Tessarine","id":"tessarine","extra":[1,2]})",
         "{\n  \"name\": \"Tessarine\",\n  \"id\": \"tessarine\",\n  \"extra\": [\n    1,\n    2\n  ],\n  "
         "\"version_number\": \"1.4.0\"\n}"},
        {R"({"version_number":7,"id":"x"})", R"({"version_number":7,"id":"x"})"},  // any type counts as present
        {R"({"version_number":null})", R"({"version_number":null})"},
        {R"(["not", "an", "object"])", R"(["not", "an", "object"])"},
        {R"({"broken":)", R"({"broken":)"},
    };
    for (const auto& c : cases) {
        write_text(metadata_file(), c.before);
        ASSERT_TRUE(repair(modpack()).ok()) << c.before << "\n" << out_;
        EXPECT_EQ(read_text(metadata_file()), c.after) << c.before;
    }
}

// Without launcher_profiles.json the repair fails; nothing is created, no backup is made and no
// restore is attempted.
TEST_F(ProfileRepair, WithoutProfilesFileNoBackupIsMadeAndNothingIsCreated) {
    auto status = repair(modpack());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Error repairing launcher profile: launcher_profiles.json does not exist at: " +
                                  profiles_file().string());
    EXPECT_FALSE(fs::exists(profiles_file()));
    EXPECT_FALSE(fs::exists(backup_file()));
    EXPECT_TRUE(printed("launcher_profiles.json doesn't exist, no backup needed"));
    EXPECT_FALSE(printed("Attempting to restore backup of launcher_profiles.json"));
}

// install leaves a truncated file and then fails. The backup must be copied back over it, and
// check must run once, for the pre-repair check only, with no verification.
TEST_F(ProfileRepair, FailedWriteRestoresTheBackup) {
    const std::string profiles = R"({"profiles":{"mine":{"gameDir":"/x"}}})";
    write_text(profiles_file(), profiles);
    ScriptedAdapter adapter;
    adapter.check = [] { return tess::Result<bool>(false); };
    adapter.install = [this]() -> tess::Status {
        write_text(profiles_file(), "{\"profiles\": {\"mi");  // half written
        return tess::fail("Unable to write profiles JSON: No space left on device (os error 28)");
    };
    auto status = repair_with(adapter, modpack());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(),
              "Error repairing launcher profile: Unable to write profiles JSON: No space left on device (os error 28)");
    EXPECT_EQ(read_text(profiles_file()), profiles);
    EXPECT_EQ(read_text(backup_file()), profiles);
    EXPECT_TRUE(printed("Backup restored"));
    EXPECT_EQ(adapter.checks, 1);
}

// install reports success but check still says false, so the repair fails with its own text and
// restores the old profiles text.
TEST_F(ProfileRepair, ProfileStillMissingAfterWritingRestoresTheBackup) {
    const std::string profiles = R"({"profiles":{}})";
    write_text(profiles_file(), profiles);
    ScriptedAdapter adapter;
    adapter.check = [] { return tess::Result<bool>(false); };
    adapter.install = [this]() -> tess::Status {
        write_text(profiles_file(), R"({"profiles":{"wrong":{}}})");
        return {};
    };
    auto status = repair_with(adapter, modpack());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Failed to verify profile after repair");
    EXPECT_EQ(read_text(profiles_file()), profiles);
    EXPECT_TRUE(printed("VERIFICATION FAILED: Profile still not found after repair!"));
}

// An error from the pre-repair check is only printed. An error from the verification check fails
// the repair without a restore, so the newly written file remains.
TEST_F(ProfileRepair, FailedVerificationCheckKeepsTheWrittenFile) {
    write_text(profiles_file(), R"({"profiles":{}})");
    ScriptedAdapter adapter;
    int calls = 0;
    adapter.check = [&calls]() -> tess::Result<bool> {
        if (++calls == 1) return tess::fail("first check broke");
        return tess::fail("expected value at line 1 column 1");
    };
    adapter.install = [this]() -> tess::Status {
        write_text(profiles_file(), R"({"profiles":{"new":{}}})");
        return {};
    };
    auto status = repair_with(adapter, modpack());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Error verifying profile after repair: expected value at line 1 column 1");
    EXPECT_EQ(read_text(profiles_file()), R"({"profiles":{"new":{}}})");
    EXPECT_TRUE(printed("Error in pre-repair check: first check broke"));
    EXPECT_FALSE(printed("Attempting to restore backup of launcher_profiles.json"));
}

// For modrinth, the real factory's adapter makes the check fail, which is only printed, and the
// install fail, which is returned after the backup is restored.
TEST_F(ProfileRepair, ModrinthTypeFailsAfterRestoringTheBackup) {
    const std::string profiles = R"({"profiles":{}})";
    write_text(profiles_file(), profiles);
    Json argument = modpack();
    argument["launcher_type"] = "modrinth";
    auto status = repair(argument);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Error repairing launcher profile: Modrinth launcher support is not yet implemented");
    EXPECT_EQ(read_text(profiles_file()), profiles);
    EXPECT_EQ(read_text(backup_file()), profiles);
    EXPECT_TRUE(printed("Error in pre-repair check: Modrinth launcher support is not yet implemented"));
    EXPECT_TRUE(printed("Backup restored"));
}

// modpack_with_launcher_type adds the command's type only when the argument has none, adds nothing
// for nullopt, and returns a non-object argument unchanged; the repair then prints the type it
// used.
TEST_F(ProfileRepair, LauncherTypeOfTheArgumentWinsOverTheCommandsOne) {
    Json with_type = modpack();
    with_type["launcher_type"] = "minecraft";
    EXPECT_EQ(tess::modpack_with_launcher_type(with_type, "modrinth")["launcher_type"], "minecraft");
    EXPECT_EQ(tess::modpack_with_launcher_type(modpack(), "modrinth")["launcher_type"], "modrinth");
    EXPECT_FALSE(tess::modpack_with_launcher_type(modpack(), std::nullopt).contains("launcher_type"));
    EXPECT_EQ(tess::modpack_with_launcher_type(Json("tessarine"), "modrinth"), Json("tessarine"));

    write_text(profiles_file(), R"({"profiles":{}})");
    ASSERT_TRUE(repair(tess::modpack_with_launcher_type(with_type, "modrinth")).ok()) << out_;
    EXPECT_TRUE(printed("Using launcher type for repair: minecraft"));
}

// A profile whose gameDir is the instance folder counts as existing, yet it is still rewritten
// under its own key: name is replaced and unrelated fields such as javaArgs survive.
TEST_F(ProfileRepair, ExistingProfileIsRewrittenAnyway) {
    const std::string ours = (instance_dir()).string();
    write_text(profiles_file(),
               R"({"profiles":{"kept":{"gameDir":")" + ours + R"(","name":"Old","javaArgs":"-Xmx4G"}}})");
    ASSERT_TRUE(repair(modpack()).ok()) << out_;
    EXPECT_TRUE(printed("NOTICE: Profile actually exists, repair may not be needed."));
    const Json after = *tess::parse_json(read_text(profiles_file()));
    EXPECT_EQ(keys_of(after["profiles"]), std::vector<std::string>{"kept"});
    EXPECT_EQ(after["profiles"]["kept"]["name"], "Tessarine");
    EXPECT_EQ(after["profiles"]["kept"]["javaArgs"], "-Xmx4G");
}

// A missing version fails parsing and prints the raw argument, and a missing game directory fails
// with its own text, here with no factory given; neither case creates the instance folder or a
// backup.
TEST_F(ProfileRepair, BadArgumentsStopBeforeAnythingIsTouched) {
    write_text(profiles_file(), R"({"profiles":{}})");
    auto status = repair(Json{{"id", "tessarine"}, {"name", "Tessarine"}, {"description", "D"}});
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().starts_with("Error parsing modpack: ")) << status.error();
    EXPECT_NE(status.error().find("version"), std::string::npos) << status.error();
    EXPECT_TRUE(printed(
        "Raw modpack data: {\n  \"id\": \"tessarine\",\n  \"name\": \"Tessarine\",\n  \"description\": \"D\"\n}"));

    ::testing::internal::CaptureStdout();
    status = tess::repair_launcher_profile(modpack(), (dir_ / "nowhere").string());
    out_ = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Minecraft directory does not exist: " + (dir_ / "nowhere").string());

    EXPECT_FALSE(fs::exists(instance_dir()));
    EXPECT_FALSE(fs::exists(backup_file()));
}

}  // namespace
