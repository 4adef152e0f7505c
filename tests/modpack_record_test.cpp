/*
 * Tests read_modpack_argument, which turns the JSON argument of an install into a modpack record
 * plus a launcher type. Also tests the install_* payload builders, whose dump() text is compared
 * exactly, member order included.
 */
#include "model/modpack_record.hpp"

#include <gtest/gtest.h>

#include "model/install_events.hpp"

namespace {

using tess::Json;

// A bare string becomes the id, with a fixed name, description and empty changelog and the version
// latest. launcher_type is modrinth when the id contains modrinth, and minecraft otherwise.
TEST(ModpackArgument, PlainStringIsTheIdOfTheLatestVersion) {
    auto arg = tess::read_modpack_argument(Json("abc"));
    ASSERT_TRUE(arg.ok());
    EXPECT_EQ(arg->modpack.id, "abc");
    EXPECT_EQ(arg->modpack.name, "Tessarine");
    EXPECT_EQ(arg->modpack.description, "Tessarine Modpack Instalador");
    EXPECT_EQ(arg->modpack.version, "latest");
    EXPECT_EQ(arg->modpack.changelog, "");
    EXPECT_EQ(arg->launcher_type, "minecraft");
    EXPECT_EQ(tess::read_modpack_argument(Json("my-modrinth-pack"))->launcher_type, "modrinth");
}

// Only snake_case keys are read. isInstalled and installedVersion are ignored, so the defaults
// apply: not installed and no version. changelog defaults to empty.
TEST(ModpackArgument, SnakeCaseKeysOnlyAndDefaultsForOptionalOnes) {
    auto arg = tess::read_modpack_argument(Json::parse(
        R"({"id":"abc","name":"N","description":"D","version":"1.0","isInstalled":true,"installedVersion":"0.9"})"));
    ASSERT_TRUE(arg.ok());
    EXPECT_EQ(arg->modpack.changelog, "");
    EXPECT_FALSE(arg->modpack.is_installed);
    EXPECT_FALSE(arg->modpack.installed_version.has_value());

    auto full = tess::read_modpack_argument(Json::parse(
        R"({"id":"abc","name":"N","description":"D","version":"1.0","changelog":"C","is_installed":true,"installed_version":"0.9"})"));
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->modpack.changelog, "C");
    EXPECT_TRUE(full->modpack.is_installed);
    EXPECT_EQ(full->modpack.installed_version, "0.9");
    // A null installed_version counts as absent rather than as an error.
    auto null_version = tess::read_modpack_argument(
        Json::parse(R"({"id":"abc","name":"N","description":"D","version":"1.0","installed_version":null})"));
    ASSERT_TRUE(null_version.ok());
    EXPECT_FALSE(null_version->modpack.installed_version.has_value());
}

TEST(ModpackArgument, RejectionsNameTheProblem) {
    struct Case {
        const char* json;
        const char* reason;
    };
    // Each reason only has to appear somewhere in the message, which must start with the Invalid
    // modpack data prefix.
    for (auto c :
         {Case{R"({"id":"abc","name":"N","description":"D"})", "missing field `version`"},
          Case{R"({"id":5,"name":"N","description":"D","version":"1"})",
               "invalid type: integer `5`, expected a string"},
          Case{R"({"id":"a","name":"N","description":"D","version":"1","is_installed":"yes"})", "expected a boolean"},
          Case{R"(null)", "invalid type: null"}, Case{R"([1])", "invalid type: sequence"}}) {
        auto arg = tess::read_modpack_argument(Json::parse(c.json));
        ASSERT_FALSE(arg.ok()) << c.json;
        EXPECT_EQ(arg.error().rfind("Invalid modpack data: ", 0), 0u);
        EXPECT_NE(arg.error().find(c.reason), std::string::npos) << arg.error();
    }
}

TEST(ModpackArgument, LauncherTypeComesFromTheArgumentUnchangedElseFromTheId) {
    struct Case {
        const char* json;
        const char* type;
    };
    // A string launcher_type is used exactly as given, even capitalised or empty. A value of
    // another type is ignored, and the type is derived from the id, as when the key is missing.
    for (auto c :
         {Case{R"({"id":"abc","name":"N","description":"D","version":"1","launcher_type":"Modrinth"})", "Modrinth"},
          Case{R"({"id":"xmodrinthx","name":"N","description":"D","version":"1"})", "modrinth"},
          Case{R"({"id":"xmodrinthx","name":"N","description":"D","version":"1","launcher_type":""})", ""},
          Case{R"({"id":"xmodrinthx","name":"N","description":"D","version":"1","launcher_type":7})", "modrinth"},
          Case{R"({"id":"abc","name":"N","description":"D","version":"1"})", "minecraft"}}) {
        EXPECT_EQ(tess::read_modpack_argument(Json::parse(c.json))->launcher_type, c.type) << c.json;
    }
}

// Each payload has a fixed member order. The status payload for this message carries progress 5
// and an empty file, and the total size keeps the full unsigned 64-bit range.
TEST(InstallEvents, PayloadsKeepTheirKeyOrderAndLeaveOutAMissingMessage) {
    EXPECT_EQ(tess::install_succeeded_payload().dump(), R"({"finished":true,"errors":false})");
    EXPECT_EQ(tess::install_failed_payload("Installation cancelled by user").dump(),
              R"({"finished":false,"errors":true,"error_message":"Installation cancelled by user"})");
    EXPECT_EQ(tess::install_status_payload("Instalando modpack nuevo...").dump(),
              R"({"progress":5,"message":"Instalando modpack nuevo...","file":""})");
    EXPECT_EQ(tess::download_progress_payload(8192).dump(), R"({"bytes":8192})");
    EXPECT_EQ(tess::total_filesize_payload(18446744073709551615ull).dump(), R"({"total_bytes":18446744073709551615})");
}

}  // namespace
