/*
 * These tests check prepare_instance, which takes the modpack record, an optional update mode and
 * the game folder. From these inputs and the instance's mrpack_meta.json it decides whether a run
 * is new, an update or a downgrade, and reports the version it found. Along the way it sends two
 * progress messages, creates the instance's .pack folder, and on a downgrade moves the loader
 * folder named after the modpack aside. A parameterized table drives the decisions, while two
 * separate tests cover folders that cannot be created and a sink that refuses events.
 */
#include "installation/instance_preparation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tess::testing::read_text;
using tess::testing::TempDir;
using tess::testing::write_text;

// The sink checks every event: it must be install-progress at progress 5 with an empty file. It
// keeps the messages in order, so each case can compare the exact announcement and cleanup texts.
// Returning `{}` reports a sent event.
class RecordingSink final : public tess::EventSink {
public:
    tess::Status emit(std::string_view event, const tess::Json& payload) override {
        EXPECT_EQ(event, "install-progress");
        EXPECT_EQ(payload["progress"], 5);
        EXPECT_EQ(payload["file"], "");
        messages.push_back(payload["message"].get<std::string>());
        return {};
    }
    std::vector<std::string> messages;
};

// The id "tessarine-pack" is also the name of the loader folder that a downgrade moves.
tess::Modpack record(std::string version, bool is_installed) {
    tess::Modpack modpack;
    modpack.id = "tessarine-pack";
    modpack.name = "Tessarine";
    modpack.description = "D";
    modpack.version = std::move(version);
    modpack.is_installed = is_installed;
    return modpack;
}

// The first message announces what kind of run this is and the second names the preparation step.
// The two are chosen separately, as downgrade_announced_as_new shows.
constexpr const char* announce_new = "Instalando modpack nuevo...";
constexpr const char* announce_update = "Actualizando modpack existente...";
constexpr const char* announce_downgrade = "Downgrade detectado - realizando instalación limpia...";
constexpr const char* clean_new = "Preparando directorios para instalación...";
constexpr const char* clean_update = "Limpiando directorios antiguos para actualización...";
constexpr const char* clean_downgrade = "Preparando para downgrade, limpiando directorios...";

struct PreparationCase {
    const char* label;
    bool instance_exists;
    // nullopt writes no mrpack_meta.json at all; any other value is written as is, valid JSON or
    // not.
    std::optional<std::string> metadata;  // content of mrpack_meta.json
    std::string version;
    bool is_installed;
    // nullopt leaves the choice to is_installed and whether the instance exists; a value overrides
    // both.
    std::optional<bool> update_mode;
    // expected
    bool is_update;
    bool is_downgrade;
    // nullopt when the metadata is missing, unreadable or has no text version_number.
    std::optional<std::string> existing_version;
    std::vector<std::string> messages;
};

// Makes gtest print only the label when a case fails, instead of dumping the struct's bytes.
void PrintTo(const PreparationCase& c, std::ostream* os) { *os << c.label; }

class Preparation : public ::testing::TestWithParam<PreparationCase> {};

TEST_P(Preparation, DecidesTheRunAndPreparesTheDirectories) {
    const auto& c = GetParam();
    TempDir game;
    const fs::path instance = game / "instances/tessarine";
    // Three loader folders: the one named exactly like the id, one that only shares its prefix,
    // and the fabric loader folder. Only the first may move.
    write_text(game / "versions/tessarine-pack/tessarine-pack.json", "{}");
    write_text(game / "versions/tessarine-pack-extra/x.json", "{}");
    write_text(game / "versions/fabric-loader-0.15.11-1.20.1/y.json", "{}");
    // Player content, a world and an override in .pack, all of which must survive preparation
    // unchanged.
    if (c.instance_exists) {
        write_text(instance / "mods/old.jar", "old");
        write_text(instance / "config/settings.cfg", "player's settings");
        write_text(instance / "resourcepacks/r.zip", "r");
        write_text(instance / "shaderpacks/s.zip", "s");
        write_text(instance / "saves/world/level.dat", "world");
        write_text(instance / ".pack/overrides/mods/o.jar", "o");
        if (c.metadata) write_text(instance / "mrpack_meta.json", *c.metadata);
    }

    RecordingSink events;
    auto prepared = tess::prepare_instance(record(c.version, c.is_installed), c.update_mode, game.path(), events);
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->instance_dir, instance);
    EXPECT_EQ(prepared->pack_dir, instance / ".pack");
    EXPECT_EQ(prepared->is_update, c.is_update);
    EXPECT_EQ(prepared->is_downgrade, c.is_downgrade);
    EXPECT_EQ(prepared->existing_version, c.existing_version);
    EXPECT_EQ(events.messages, c.messages);

    // The .pack folder exists after every case, including a brand new installation.
    EXPECT_TRUE(fs::is_directory(instance / ".pack"));
    if (c.instance_exists) {
        // Preparation removes nothing of the instance: the content folders are cleaned only once
        // the new pack is ready to go in.
        EXPECT_EQ(read_text(instance / "mods/old.jar"), "old");
        EXPECT_EQ(read_text(instance / "config/settings.cfg"), "player's settings");
        EXPECT_EQ(read_text(instance / "resourcepacks/r.zip"), "r");
        EXPECT_EQ(read_text(instance / "shaderpacks/s.zip"), "s");
        EXPECT_EQ(read_text(instance / "saves/world/level.dat"), "world");
        EXPECT_EQ(read_text(instance / ".pack/overrides/mods/o.jar"), "o");
    }
    // Only the loader directory named exactly like the modpack goes, and only on a downgrade; it
    // waits in the staging folder until the run either succeeds or puts it back.
    EXPECT_EQ(fs::exists(game / "versions/tessarine-pack"), !c.is_downgrade);
    EXPECT_EQ(prepared->set_aside_loader_dir.has_value(), c.is_downgrade);
    if (c.is_downgrade) {
        EXPECT_EQ(read_text(*prepared->set_aside_loader_dir / "tessarine-pack.json"), "{}");
    }
    EXPECT_TRUE(fs::exists(game / "versions/tessarine-pack-extra/x.json"));
    EXPECT_TRUE(fs::exists(game / "versions/fabric-loader-0.15.11-1.20.1/y.json"));
}

// Existing version 1.2.0. Against it, 1.1.9 is a downgrade, and so is "1.2", even on a run
// announced as new. 1.10.0 is not a downgrade, so versions are compared by number: as text,
// "1.10.0" would sort below "1.2.0". "latest" is never a downgrade.
const std::string meta_120 = R"({"id": "tessarine-pack", "version_number": "1.2.0"})";

// A run is an update only when update_mode is true, or when it is unset and is_installed holds and
// the instance folder exists. Hence existing_dir_but_not_installed and
// installed_flag_without_directory both run as new. The existing version is read whatever the
// mode, and the last three cases show that unparsable JSON, a number, or an array all give no
// version and no downgrade.
INSTANTIATE_TEST_SUITE_P(Cases, Preparation,
                         ::testing::Values(PreparationCase{"new_installation",
                                                           false,
                                                           std::nullopt,
                                                           "1.0.0",
                                                           false,
                                                           std::nullopt,
                                                           false,
                                                           false,
                                                           std::nullopt,
                                                           {announce_new, clean_new}},
                                           PreparationCase{"existing_dir_but_not_installed",
                                                           true,
                                                           meta_120,
                                                           "1.3.0",
                                                           false,
                                                           std::nullopt,
                                                           false,
                                                           false,
                                                           "1.2.0",
                                                           {announce_new, clean_new}},
                                           PreparationCase{"installed_flag_without_directory",
                                                           false,
                                                           std::nullopt,
                                                           "1.3.0",
                                                           true,
                                                           std::nullopt,
                                                           false,
                                                           false,
                                                           std::nullopt,
                                                           {announce_new, clean_new}},
                                           PreparationCase{"update_from_directory_check",
                                                           true,
                                                           meta_120,
                                                           "1.3.0",
                                                           true,
                                                           std::nullopt,
                                                           true,
                                                           false,
                                                           "1.2.0",
                                                           {announce_update, clean_update}},
                                           PreparationCase{"explicit_update_flag",
                                                           true,
                                                           meta_120,
                                                           "1.10.0",
                                                           false,
                                                           true,
                                                           true,
                                                           false,
                                                           "1.2.0",
                                                           {announce_update, clean_update}},
                                           PreparationCase{"explicit_new_flag_overrides_installed",
                                                           true,
                                                           meta_120,
                                                           "1.2.0",
                                                           true,
                                                           false,
                                                           false,
                                                           false,
                                                           "1.2.0",
                                                           {announce_new, clean_new}},
                                           PreparationCase{"downgrade_update",
                                                           true,
                                                           meta_120,
                                                           "1.1.9",
                                                           true,
                                                           true,
                                                           true,
                                                           true,
                                                           "1.2.0",
                                                           {announce_downgrade, clean_downgrade}},
                                           PreparationCase{"downgrade_announced_as_new",
                                                           true,
                                                           meta_120,
                                                           "1.2",
                                                           false,
                                                           false,
                                                           false,
                                                           true,
                                                           "1.2.0",
                                                           {announce_new, clean_downgrade}},
                                           PreparationCase{"latest_never_changes_version",
                                                           true,
                                                           meta_120,
                                                           "latest",
                                                           true,
                                                           true,
                                                           true,
                                                           false,
                                                           "1.2.0",
                                                           {announce_update, clean_update}},
                                           PreparationCase{"metadata_not_json",
                                                           true,
                                                           std::string("{\"version_number\": \"9.0\""),
                                                           "1.0.0",
                                                           true,
                                                           true,
                                                           true,
                                                           false,
                                                           std::nullopt,
                                                           {announce_update, clean_update}},
                                           PreparationCase{"version_number_not_text",
                                                           true,
                                                           std::string(R"({"version_number": 9})"),
                                                           "1.0.0",
                                                           true,
                                                           true,
                                                           true,
                                                           false,
                                                           std::nullopt,
                                                           {announce_update, clean_update}},
                                           PreparationCase{"metadata_array",
                                                           true,
                                                           std::string(R"(["9.0"])"),
                                                           "1.0.0",
                                                           true,
                                                           true,
                                                           true,
                                                           false,
                                                           std::nullopt,
                                                           {announce_update, clean_update}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PreparationFailures, ReportsDirectoriesThatCannotBeCreated) {
    TempDir game;
    // A file where the instances folder belongs makes creating the instance folder fail.
    write_text(game / "instances", "a file where the instances folder belongs");
    RecordingSink events;
    auto no_instance = tess::prepare_instance(record("1.0.0", false), std::nullopt, game.path(), events);
    ASSERT_FALSE(no_instance);
    EXPECT_EQ(no_instance.error(), "Error creating directories");

    TempDir other;
    // Here the instance folder can be made, but .pack is a file, which gives the second, separate
    // error text.
    write_text(other / "instances/tessarine/.pack", "a file where the pack directory belongs");
    auto no_pack = tess::prepare_instance(record("1.0.0", false), std::nullopt, other.path(), events);
    ASSERT_FALSE(no_pack);
    EXPECT_EQ(no_pack.error(), "Error creating .pack directory");
}

// A sink that refuses every event must not stop preparation: the result is still a success and
// .pack is created.
TEST(PreparationFailures, AnEventThatCannotBeSentDoesNotStopThePreparation) {
    class FailingSink final : public tess::EventSink {
    public:
        // `tess::fail` builds a failed Status with this text.
        tess::Status emit(std::string_view, const tess::Json&) override { return tess::fail("window closed"); }
    } events;
    TempDir game;
    auto prepared = tess::prepare_instance(record("1.0.0", false), std::nullopt, game.path(), events);
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_TRUE(fs::is_directory(game / "instances/tessarine/.pack"));
}

}  // namespace
