/*
 * Checks the installer's two scopes from outside. The file-system half builds a small home in a
 * temporary folder, including links that lead out of the game folder. It then asks a PathScope,
 * built from the installer's patterns and a set of path variables, whether each case path is
 * allowed. The HTTP half builds a UrlScope from the service addresses, checks which URLs it admits
 * and shows how it rewrites the ones it keeps. Table cases run as gtest value parameters named by
 * their `name` field, and standalone tests cover unset variables, a linked home and overridden
 * addresses.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/path_scope.hpp"
#include "shell/url_scope.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// ---- file-system scope ---------------------------------------------------------------------------------

// A home with a Minecraft directory, a Downloads folder, the shell's data folder and a temporary
// folder, and a link inside the Minecraft directory that leads out of it.
class PathScopeTest : public ::testing::Test {
protected:
    // Every folder a case reaches is created here. That includes one under home/AppData/Roaming
    // for the Windows-style layout, and `outside`, which sits beside home rather than in it. Cases
    // such as MacLogsFolder and MissingEntryOneLevelBelow name paths that are never created, so
    // they check that a missing path can still be admitted.
    void SetUp() override {
        for (const char* folder : {"home/.minecraft/instances/tessarine", "home/Descargas/tessarine",
                                   "home/.local/share/com.tessarine.installer/logs", "home/.ssh", "temp",
                                   "home/AppData/Roaming/.minecraft/instances/tessarine", "outside"}) {
            fs::create_directories(dir / folder);
        }
        // The pack must exist as a regular file so that FileInsideTheDownloadsSubfolder tests a
        // real entry two levels below the downloads folder, not a missing name.
        tess::testing::write_text(dir / "home/Descargas/tessarine/Tessarine-1.0.mrpack", "pack");
        tess::testing::write_text(dir / "home/.minecraft/options.txt", "options");
        tess::testing::write_text(dir / "outside/secret.txt", "secret");
        // Both links sit one level below the game folder, where a plain entry would be admitted.
        // LinkToAFolderOutside, FileThroughALinkedFolder and LinkToAFileOutside expect refusal, so
        // the scope must judge a path by where its links lead.
        fs::create_directory_symlink(dir / "outside", dir / "home/.minecraft/escape");
        fs::create_symlink(dir / "outside/secret.txt", dir / "home/.minecraft/secret.txt");
    }

    // DOWNLOAD points at a folder not named Downloads, so the downloads cases pass only if that
    // folder comes from this variable. No APPDIR or RESOURCE is given, which
    // PatternsWithoutAFolderAdmitNothing relies on.
    tess::PathVariables variables() const {
        return {{"HOME", dir / "home"},
                {"DOWNLOAD", dir / "home/Descargas"},
                {"TEMP", dir / "temp"},
                {"APPDATA", dir / "home/.local/share/com.tessarine.installer"}};
    }

    tess::testing::TempDir dir;
};

// One row of the table; `name` becomes the gtest case name, so it must be unique and made of
// letters, digits and underscores.
struct PathCase {
    std::string name;
    std::string path;  // below the test folder, unless it starts with "/"
    // The result allows() is expected to give for this path.
    bool allowed;
};

// Mixes the home fixture into the parameterised suite, so each case runs against the created tree.
class PathScopeCases : public PathScopeTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathScopeCases, AdmitsOnlyWhatAPatternMatches) {
    tess::PathScope scope(tess::installer_path_patterns("com.tessarine.installer"), variables());
    const std::string& path = GetParam().path;
    // Absolute paths, the empty path and the literal relative/path case are passed unchanged;
    // every other case is joined under the test folder. For example, home/.minecraft becomes
    // <dir>/home/.minecraft, while /etc stays /etc.
    fs::path target = path.empty() || path.front() == '/' || path == "relative/path" ? fs::path(path) : dir / path;
    // Streaming the target puts the actual path into a failure message.
    EXPECT_EQ(scope.allows(target), GetParam().allowed) << target;
}

// Read together, the rows show the rule: a folder's direct entries are admitted, but nothing two
// levels down. The game folder and the logs folder are admitted themselves, while the downloads
// and temporary folders are not. `..` segments are resolved before matching, so a path that climbs
// back into the folder passes and one that climbs out fails. A name that merely starts like the
// folder is refused, as are the home itself, system paths, relative paths and the empty path.
INSTANTIATE_TEST_SUITE_P(
    Installer, PathScopeCases,
    ::testing::Values(
        PathCase{"MinecraftFolder", "home/.minecraft", true},
        PathCase{"MinecraftFolderWithTrailingSlash", "home/.minecraft/", true},
        PathCase{"OneLevelBelowMinecraft", "home/.minecraft/instances", true},
        PathCase{"MissingEntryOneLevelBelow", "home/.minecraft/not-yet", true},
        PathCase{"TwoLevelsBelowMinecraft", "home/.minecraft/instances/tessarine", false},
        PathCase{"DotDotBackIntoTheFolder", "home/.minecraft/instances/tessarine/../..", true},
        PathCase{"DotDotOutOfTheFolder", "home/.minecraft/../.ssh", false},
        PathCase{"DotDotFromAMissingFolder", "home/.minecraft/missing/../../.ssh", false},
        PathCase{"FolderNameThatOnlyStartsAlike", "home/.minecraftx", false}, PathCase{"TheHomeItself", "home", false},
        PathCase{"LinkToAFolderOutside", "home/.minecraft/escape", false},
        PathCase{"FileThroughALinkedFolder", "home/.minecraft/escape/secret.txt", false},
        PathCase{"LinkToAFileOutside", "home/.minecraft/secret.txt", false},
        PathCase{"WindowsMinecraftFolderEntry", "home/AppData/Roaming/.minecraft/instances", true},
        PathCase{"TwoLevelsBelowWindowsMinecraft", "home/AppData/Roaming/.minecraft/instances/tessarine", false},
        PathCase{"DownloadsItself", "home/Descargas", false},
        PathCase{"DownloadsSubfolder", "home/Descargas/tessarine", true},
        PathCase{"FileInsideTheDownloadsSubfolder", "home/Descargas/tessarine/Tessarine-1.0.mrpack", false},
        PathCase{"ShellDataEntry", "home/.local/share/com.tessarine.installer/anything", true},
        PathCase{"ShellLogsFolder", "home/.local/share/com.tessarine.installer/logs", true},
        PathCase{"InsideTheShellLogsFolder", "home/.local/share/com.tessarine.installer/logs/a.log", false},
        PathCase{"MacLogsFolder", "home/Library/Application Support/com.tessarine.installer/logs", true},
        PathCase{"TemporaryEntry", "temp/download.part", true}, PathCase{"TemporaryFolderItself", "temp", false},
        PathCase{"SystemFolder", "/etc", false}, PathCase{"Root", "/", false},
        PathCase{"RelativePath", "relative/path", false}, PathCase{"Empty", "", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(PathScopeTest, PatternsWithoutAFolderAdmitNothing) {
    // $APPDIR and $RESOURCE have no folder here; without a home, no home pattern counts either.
    tess::PathScope full(tess::installer_path_patterns("com.tessarine.installer"), variables());
    // With the four variables of variables(), the description is expected to hold 14 lines and
    // none of them a $ placeholder. Patterns whose variable has no value are therefore left out
    // rather than shown unexpanded.
    auto lines = full.describe();
    EXPECT_EQ(lines.size(), 14u);
    EXPECT_THAT(lines, Not(Contains(HasSubstr("$"))));

    // Only TEMP is given here, so every pattern built on HOME has no folder.
    tess::PathScope no_home(tess::installer_path_patterns("com.tessarine.installer"), {{"TEMP", dir / "temp"}});
    EXPECT_FALSE(no_home.allows(dir / "home/.minecraft"));
    // Without HOME, no home pattern falls back to the root, so /.minecraft is refused as well.
    EXPECT_FALSE(no_home.allows("/.minecraft"));
    // TEMP alone still admits its direct entries.
    EXPECT_TRUE(no_home.allows(dir / "temp/x"));
}

TEST_F(PathScopeTest, AFolderReachedThroughALinkIsTheSameFolder) {
    // A home that is itself a link: the patterns and the paths meet on the real folder.
    fs::create_directory_symlink(dir / "home", dir / "home-link");
    // Only HOME is given, and it names the link rather than the real folder.
    tess::PathScope scope(tess::installer_path_patterns("com.tessarine.installer"), {{"HOME", dir / "home-link"}});
    EXPECT_TRUE(scope.allows(dir / "home/.minecraft/instances"));
    // Both spellings of the same folder are admitted.
    EXPECT_TRUE(scope.allows(dir / "home-link/.minecraft/instances"));
    // The depth limit holds through the link too: two levels below the game folder is refused.
    EXPECT_FALSE(scope.allows(dir / "home-link/.minecraft/instances/tessarine"));
}

// ---- HTTP scope ----------------------------------------------------------------------------------------

tess::UrlScopeSources build_addresses() {
    // Five addresses in the order of UrlScopeSources' fields. Paths inside them, like /v2 or the
    // updater manifest's file path, don't narrow the scope, as ModrinthApiOtherPath and
    // ManifestHostAnyPath show.
    return {"https://api.modrinth.com/v2", "https://meta.fabricmc.net", "https://meta.quiltmc.org",
            "https://maven.minecraftforge.net",
            "https://raw.githubusercontent.com/tessarine-mc/installer/main/updater.json"};
}

struct UrlCase {
    std::string name;
    std::string url;
    bool allowed;
};

class UrlScopeCases : public ::testing::TestWithParam<UrlCase> {};

// admit() returns an empty optional for a refused URL, so has_value() is the verdict.
TEST_P(UrlScopeCases, AdmitsTheEightHostsOnly) {
    auto scope = tess::installer_url_scope(build_addresses());
    EXPECT_EQ(scope.admit(GetParam().url).has_value(), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Installer, UrlScopeCases,
    ::testing::Values(UrlCase{"ModrinthApi", "https://api.modrinth.com/v2/project/tSsRn8pk/version", true},
                      UrlCase{"ModrinthApiOtherPath", "https://api.modrinth.com/v3/anything?x=1", true},
                      UrlCase{"HostInCapitals", "https://API.Modrinth.COM/v2", true},
                      UrlCase{"PlainHttp", "http://api.modrinth.com/v2", false},
                      UrlCase{"OtherPort", "https://api.modrinth.com:8443/v2", false},
                      UrlCase{"ExplicitDefaultPort", "https://api.modrinth.com:443/v2", true},
                      UrlCase{"Cdn", "https://cdn.modrinth.com/data/x.mrpack", true},
                      UrlCase{"AnySubdomain", "https://staging-api.modrinth.com/v2", true},
                      UrlCase{"DeepSubdomain", "https://a.b.modrinth.com/", true},
                      UrlCase{"BareDomain", "https://modrinth.com/", false},
                      UrlCase{"LookalikeDomain", "https://evilmodrinth.com/", false},
                      UrlCase{"DomainAsSubdomainOfAnother", "https://api.modrinth.com.evil.net/", false},
                      UrlCase{"UserInfoBeforeAnotherHost", "https://api.modrinth.com@evil.net/", false},
                      UrlCase{"FabricMeta", "https://meta.fabricmc.net/v2/versions/loader", true},
                      UrlCase{"QuiltMeta", "https://meta.quiltmc.org/v3/versions", true},
                      UrlCase{"ForgeFiles", "https://maven.minecraftforge.net/net/minecraftforge/forge/", true},
                      UrlCase{"ManifestHostAnyPath", "https://raw.githubusercontent.com/other/repo/file", true},
                      UrlCase{"GitLab", "https://gitlab.com/tessarine/installer", true},
                      UrlCase{"OtherHost", "https://example.com/", false},
                      UrlCase{"MojangIsNotInTheScope", "https://piston-meta.mojang.com/mc/game/version_manifest.json",
                              false},
                      UrlCase{"OtherScheme", "ftp://api.modrinth.com/", false},
                      UrlCase{"FileScheme", "file:///etc/passwd", false},
                      UrlCase{"NotAnAddress", "api.modrinth.com/v2", false}, UrlCase{"Empty", "", false}),
    [](const auto& info) { return info.param.name; });

// A source changed from its default replaces that host's entry, and admission then matches its
// scheme, host and port exactly.
TEST(UrlScope, AnOverridingAddressTakesThePlaceOfTheHostItReplaces) {
    auto sources = build_addresses();
    sources.modrinth_api_base = "http://127.0.0.1:8080/v2";
    sources.fabric_meta_base = "http://127.0.0.1:8090";
    auto scope = tess::installer_url_scope(sources);
    // The override's /v2 is not required: the path /project/x is admitted.
    EXPECT_TRUE(scope.admit("http://127.0.0.1:8080/project/x"));
    EXPECT_TRUE(scope.admit("http://127.0.0.1:8090/v2/versions"));
    // The default host that was replaced is no longer admitted.
    EXPECT_FALSE(scope.admit("https://meta.fabricmc.net/v2/versions"));
    EXPECT_FALSE(scope.admit("https://127.0.0.1:8080/project/x"));
    EXPECT_FALSE(scope.admit("http://127.0.0.1:8081/project/x"));
    // The host is compared as written, so localhost doesn't stand for 127.0.0.1.
    EXPECT_FALSE(scope.admit("http://localhost:8080/project/x"));
    // The Modrinth API host stays reachable as a Modrinth subdomain.
    EXPECT_TRUE(scope.admit("https://api.modrinth.com/v2/project/x"));
    // The description has eight entries in a fixed order, and each override takes the place of the
    // host it replaced: first and fourth here.
    EXPECT_EQ(scope.describe(),
              (std::vector<std::string>{"http://127.0.0.1:8080/*", "https://cdn.modrinth.com/*",
                                        "https://*.modrinth.com/*", "http://127.0.0.1:8090/*",
                                        "https://meta.quiltmc.org/*", "https://maven.minecraftforge.net/*",
                                        "https://raw.githubusercontent.com/*", "https://gitlab.com/*"}));
}

// admit() returns the URL as the parser read it, and that text is what gets requested.
TEST(UrlScope, AnAdmittedAddressIsRequestedAsTheParserReadIt) {
    auto scope = tess::installer_url_scope(build_addresses());
    // An empty path becomes /.
    EXPECT_EQ(scope.admit("https://api.modrinth.com"), std::optional<std::string>("https://api.modrinth.com/"));
    // Dot segments are resolved (the `.` is dropped and project/.. removed), while the query is
    // kept.
    EXPECT_EQ(scope.admit("https://api.modrinth.com/v2/./project/../project/x?a=1"),
              std::optional<std::string>("https://api.modrinth.com/v2/project/x?a=1"));
}

}  // namespace
