/*
 * Tests `tess::install_loader` and `tess::standard_loader_id` against a local HTTP server that the
 * global endpoints are redirected to. The `LoaderInstall` fixture registers one route per profile,
 * manifest and version file and counts the hits on each path under a mutex. `serve` swaps the
 * global endpoints to the server's base URL, and `TearDown` puts them back. Each test installs
 * into a temporary folder and reads the written version JSON back to check member order, values
 * and metadata, and sometimes the printed output. Hit counts show which requests the installation
 * made. `RealLoaderAnswers` repeats the Fabric and Quilt checks with the published fixtures when
 * they are available.
 */
#include "installation/loader_install.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "runtime/endpoints.hpp"
#include "support/fixtures.hpp"
#include "support/local_server.hpp"
#include "support/temp_dir.hpp"
#include "utils/json.hpp"

namespace {

using tess::Json;
using tess::ModrinthDependencies;
using tess::testing::LocalServer;
using tess::testing::read_text;
using tess::testing::TempDir;

// The service answers the tests serve: our own small samples, or the files the services really
// published (when the real fixtures are there).
struct ServiceAnswers {
    std::filesystem::path fabric_profile;
    std::filesystem::path quilt_profile;
    std::filesystem::path mojang_manifest;
    std::filesystem::path vanilla_version;
};

// The paths follow the aggregate's field order: Fabric profile, Quilt profile, manifest, then the
// vanilla version.
ServiceAnswers own_answers() {
    using tess::testing::own_fixture;
    return {own_fixture("fabric-profile.json"), own_fixture("quilt-profile.json"), own_fixture("mojang-manifest.json"),
            own_fixture("mojang-version-1.20.1.json")};
}

ServiceAnswers real_answers() {
    using tess::testing::real_fixture;
    return {real_fixture("fabric.profile.fabric-loader-0.14.21-1.20.1.json"),
            real_fixture("quilt.profile.quilt-loader-0.23.0-1.20.4.json"),
            real_fixture("mojang.version_manifest.2018-03.json"), real_fixture("mojang.version.1.20.1.json")};
}

// A parse failure records a nonfatal failure naming the file and returns a default `Json`, so the
// calling test keeps running.
Json read_json(const std::filesystem::path& file) {
    auto parsed = tess::parse_json(read_text(file));
    EXPECT_TRUE(parsed.ok()) << file;
    return parsed.ok() ? *parsed : Json();
}

// Only the Minecraft and Fabric versions are set. Tests that need Quilt to win set `quilt_loader`
// on the result afterwards.
ModrinthDependencies fabric_deps(std::string minecraft, std::string fabric) {
    ModrinthDependencies deps;
    deps.minecraft = std::move(minecraft);
    deps.fabric_loader = std::move(fabric);
    return deps;
}

// The Fabric and Quilt meta services and Mojang's manifest service on one local server. A Fabric
// (1.20.1) and a Quilt (1.20.4) profile are served, and a manifest without 1.20.1 to which
// 1.20.1 is added, whose url leads to the 1.20.1 version file on the same server.
class LoaderInstall : public ::testing::Test {
protected:
    // The fixture's own samples are served by default; `RealLoaderAnswers` overrides this to serve
    // the published files.
    void SetUp() override { serve(own_answers()); }

    void serve(const ServiceAnswers& answers) {
        answers_ = answers;
        // The current endpoints are saved before they are replaced, so `TearDown` can restore them
        // for later tests.
        saved_ = tess::endpoints();
        // `body` is called again on every request, so edits to `manifest_` or `fabric_variant_`
        // made after `start` are seen by the next installation.
        auto route = [this](const std::string& path, std::function<std::string()> body, int status = 200,
                            const char* type = "application/json") {
            server_.routes().Get(path,
                                 [this, path, body, status, type](const httplib::Request&, httplib::Response& res) {
                                     {
                                         // The handlers run on the server's threads while the test
                                         // reads `hits_`, so each count is taken under `mutex_`.
                                         std::lock_guard lock(mutex_);
                                         ++hits_[path];
                                     }
                                     res.status = status;
                                     res.set_content(body(), type);
                                 });
        };
        route("/v2/versions/loader/1.20.1/0.14.21/profile/json", [this] { return read_text(answers_.fabric_profile); });
        // Version 9.9.9 serves `fabric_variant_`, which tests edit before installing to try
        // profiles that differ from the sample.
        route("/v2/versions/loader/1.20.1/9.9.9/profile/json", [this] { return fabric_variant_.dump(); });
        route("/v3/versions/loader/1.20.4/0.23.0/profile/json", [this] { return read_text(answers_.quilt_profile); });
        // A 404 with a plain-text body should produce the "Unable to get body" failure.
        route(
            "/v2/versions/loader/1.20.1/404/profile/json", [] { return std::string("Not Found"); }, 404, "text/plain");
        // Valid JSON that is not an object should produce the "not an object" failure.
        route("/v2/versions/loader/1.20.1/array/profile/json", [] { return std::string("[1,2]"); });
        route("/mc/game/version_manifest.json", [this] { return manifest_.dump(); });
        route("/versions/1.20.1.json", [this] { return read_text(answers_.vanilla_version); });
        server_.start();

        // The routes read these members only when requested, so filling them after `start` is
        // enough as long as no installation has run yet.
        manifest_ = read_json(answers_.mojang_manifest);
        auto& versions = manifest_["versions"];
        // An entry with the right id but no url text is passed over.
        versions.insert(versions.begin(), Json{{"id", "1.20.1"}, {"type", "release"}, {"url", 42}});
        // This entry is appended after the bad first entry. The lookup must skip the entry whose
        // url is not text and reach this one, whose url points at this server's version route.
        versions.push_back(Json{{"id", "1.20.1"}, {"type", "release"}, {"url", server_.url("/versions/1.20.1.json")}});

        // The variant starts as an exact copy of the Fabric profile.
        fabric_variant_ = read_json(answers_.fabric_profile);

        tess::Endpoints local = saved_;
        local.fabric_meta_base = server_.base_url();
        local.quilt_meta_base = server_.base_url();
        local.mojang_meta_base = server_.base_url();
        // Forge is never requested. The port 9 address keeps the Forge endpoint away from any real
        // service.
        local.forge_maven_base = "http://127.0.0.1:9";  // never requested
        tess::replace_endpoints(local);
        // Set only once everything above has succeeded. When `RealLoaderAnswers` skips `serve`,
        // `TearDown` then does nothing.
        served_ = true;
    }
    void TearDown() override {
        if (!served_) return;
        server_.stop();
        tess::replace_endpoints(saved_);
    }

    // `operator[]` makes a path that was never requested count as 0.
    int hits(const std::string& path) {
        std::lock_guard lock(mutex_);
        return hits_[path];
    }
    int total_hits() {
        std::lock_guard lock(mutex_);
        int total = 0;
        for (const auto& [path, n] : hits_) total += n;
        return total;
    }

    // The id is used as the folder name. `deps.minecraft` is the game version, and the standard id
    // is derived from `deps`. Each call uses a fresh session.
    tess::Status install(const std::string& id, const ModrinthDependencies& deps) {
        tess::http::Session session;
        return tess::install_loader(dir_.path(), id, deps.minecraft, deps, tess::standard_loader_id(deps), session);
    }
    // The installed file lives at `versions/<id>/<id>.json` under the temporary folder.
    std::filesystem::path version_file(const std::string& id) const {
        return dir_.path() / "versions" / id / (id + ".json");
    }
    Json written(const std::string& id) const {
        auto parsed = tess::parse_json(read_text(version_file(id)));
        EXPECT_TRUE(parsed.ok()) << version_file(id);
        return parsed.ok() ? *parsed : Json();
    }

    ServiceAnswers answers_;
    bool served_ = false;
    TempDir dir_;
    LocalServer server_;
    tess::Endpoints saved_;
    Json manifest_;
    Json fabric_variant_;
    std::mutex mutex_;
    std::map<std::string, int> hits_;
};

// The key-order checks in the tests only hold if `Json` iterates members in insertion order.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Each loader that is set outranks the ones before it: Quilt over Fabric over Forge over plain
// Minecraft. The id has the form `<loader>-<minecraft>-<loader version>`.
TEST(StandardLoaderId, FirstLoaderPresentWinsMinecraftVersionFirst) {
    ModrinthDependencies deps;
    deps.minecraft = "1.20.1";
    EXPECT_EQ(tess::standard_loader_id(deps), "minecraft-1.20.1");
    deps.forge = "47.2.0";
    EXPECT_EQ(tess::standard_loader_id(deps), "forge-1.20.1-47.2.0");
    deps.fabric_loader = "0.15.11";
    EXPECT_EQ(tess::standard_loader_id(deps), "fabric-loader-1.20.1-0.15.11");
    deps.quilt_loader = "0.19.1";
    EXPECT_EQ(tess::standard_loader_id(deps), "quilt-loader-1.20.1-0.19.1");
}

// The installed Fabric profile: renamed, tagged, completed from vanilla, members in order.
void expect_fabric_profile_installed(const Json& original, const Json& vanilla, const Json& file,
                                     const std::string& text) {
    // The service's members keep their order ("id" in place), the added ones follow.
    std::vector<std::string> expected_keys = keys_of(original);
    // The added members follow in this exact order: `_metadata`, `assetIndex`, `assets`.
    for (const char* added : {"_metadata", "assetIndex", "assets"}) expected_keys.push_back(added);
    EXPECT_EQ(keys_of(file), expected_keys);

    // Apart from `id`, every member the service sent is written back unchanged.
    for (const auto& [key, value] : original.items()) {
        if (key == "id") continue;
        EXPECT_EQ(file[key], value) << key;
    }
    EXPECT_EQ(file["id"], "tessarine");
    // The compact dump also pins the order of the four metadata members.
    EXPECT_EQ(
        file["_metadata"].dump(),
        R"({"modpackId":"tessarine","standardLoaderId":"fabric-loader-1.20.1-0.14.21","originalId":"fabric-loader-0.14.21-1.20.1","minecraftVersion":"1.20.1"})");
    EXPECT_EQ(file["assetIndex"], vanilla["assetIndex"]);
    EXPECT_EQ(file["assets"], "5");

    // Two-space indentation, no line feed at the end.
    EXPECT_EQ(text, tess::pretty_json(file));
    // `pretty_json` is expected to produce no trailing newline, so the written text must not end
    // in one either.
    EXPECT_NE(text.back(), '\n');
}

// The profile has no asset index, so the manifest and the 1.20.1 version are each fetched exactly
// once.
TEST_F(LoaderInstall, FabricProfileIsRenamedTaggedAndCompletedFromVanilla) {
    ASSERT_TRUE(install("tessarine", fabric_deps("1.20.1", "0.14.21")).ok());
    expect_fabric_profile_installed(read_json(answers_.fabric_profile), read_json(answers_.vanilla_version),
                                    written("tessarine"), read_text(version_file("tessarine")));
    EXPECT_EQ(hits("/mc/game/version_manifest.json"), 1);
    EXPECT_EQ(hits("/versions/1.20.1.json"), 1);
}

// The same installation from the answers the services really published.
class RealLoaderAnswers : public LoaderInstall {
protected:
    // Without the real fixtures nothing is served, `served_` stays false, and the test skips
    // itself.
    void SetUp() override {
        if (tess::testing::real_fixtures_available()) serve(real_answers());
    }
};

TEST_F(RealLoaderAnswers, PublishedFabricAndQuiltProfilesAreInstalled) {
    SKIP_WITHOUT_REAL_FIXTURES();
    ASSERT_TRUE(install("tessarine", fabric_deps("1.20.1", "0.14.21")).ok());
    expect_fabric_profile_installed(read_json(answers_.fabric_profile), read_json(answers_.vanilla_version),
                                    written("tessarine"), read_text(version_file("tessarine")));

    // A Fabric version is also set, to show that the Quilt loader is still the one installed.
    ModrinthDependencies quilt = fabric_deps("1.20.4", "0.14.21");
    quilt.quilt_loader = "0.23.0";
    ASSERT_TRUE(install("quilted", quilt).ok());
    const Json original = read_json(answers_.quilt_profile);
    const Json file = written("quilted");
    EXPECT_EQ(file["id"], "quilted");
    EXPECT_EQ(file["libraries"], original["libraries"]);
    EXPECT_EQ(file["_metadata"]["originalId"], "quilt-loader-0.23.0-1.20.4");
}

// The whole captured output must match line by line, in the order the installation prints.
TEST_F(LoaderInstall, PrintsEachStepOnStandardOutput) {
    ::testing::internal::CaptureStdout();
    auto status = install("tessarine", fabric_deps("1.20.1", "0.14.21"));
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(status.ok());
    // Only the "Using" line and the "Successfully" line carry this suffix.
    const std::string standard = " (internal standard ID: fabric-loader-1.20.1-0.14.21)";
    const std::string expected =
        "Fetching loader configuration from URL: " + server_.url("/v2/versions/loader/1.20.1/0.14.21/profile/json") +
        "\n" + "Using loader modpack ID: tessarine" + standard + "\n" +
        "Received loader configuration for: fabric-loader-0.14.21-1.20.1\n" +
        "Original loader ID: fabric-loader-0.14.21-1.20.1\n" +
        "Checking if we need to fetch additional asset information from vanilla version: 1.20.1\n" +
        "Asset index is missing, attempting to fetch from vanilla version\n" +
        "Found matching vanilla version, fetching details from: " + server_.url("/versions/1.20.1.json") + "\n" +
        "Adding asset index information from vanilla version\n" +
        "Writing loader config to: " + version_file("tessarine").string() + "\n" +
        "Successfully created loader configuration with ID: tessarine" + standard + "\n";
    EXPECT_EQ(out, expected);
}

// A profile that already has an asset index causes no Mojang request, and no `assets` member is
// added.
TEST_F(LoaderInstall, ProfileWithAssetIndexCausesNoRequestToMojang) {
    fabric_variant_["assetIndex"] = Json{{"id", "mine"}};
    ASSERT_TRUE(install("tessarine", fabric_deps("1.20.1", "9.9.9")).ok());
    const Json file = written("tessarine");
    EXPECT_EQ(file["assetIndex"], (Json{{"id", "mine"}}));
    EXPECT_FALSE(file.contains("assets"));
    EXPECT_EQ(hits("/mc/game/version_manifest.json"), 0);
    EXPECT_EQ(hits("/versions/1.20.1.json"), 0);
}

// Only a missing `assetIndex` triggers the vanilla lookup. The profile's own `assets` value is
// kept, and the copied index is appended last.
TEST_F(LoaderInstall, ProfileAssetsAreKeptWhileAssetIndexIsStillCopied) {
    fabric_variant_["assets"] = "legacy";
    ASSERT_TRUE(install("tessarine", fabric_deps("1.20.1", "9.9.9")).ok());
    const Json file = written("tessarine");
    EXPECT_EQ(file["assets"], "legacy");
    EXPECT_EQ(file["assetIndex"], read_json(answers_.vanilla_version)["assetIndex"]);
    EXPECT_EQ(keys_of(file).back(), "assetIndex");
}

// Each case breaks one step of the asset lookup. The installation must still succeed and write the
// profile without asset members.
TEST_F(LoaderInstall, AssetStepFailuresAreSilent) {
    struct Case {
        const char* name;
        std::function<void(Json&, Json&)> change;
    };
    const std::vector<Case> cases = {
        {"no inheritsFrom", [](Json& profile, Json&) { profile.erase("inheritsFrom"); }},
        {"inheritsFrom not a text", [](Json& profile, Json&) { profile["inheritsFrom"] = 1; }},
        {"no matching version", [](Json& profile, Json&) { profile["inheritsFrom"] = "0.0.1-none"; }},
        {"versions not an array", [](Json&, Json& manifest) { manifest["versions"] = Json::object(); }},
        {"manifest not JSON", [](Json&, Json& manifest) { manifest = "<html>"; }},
    };
    // Both inputs are restored before each case, so one case's change does not leak into the next.
    const Json pristine_profile = fabric_variant_;
    const Json pristine_manifest = manifest_;
    for (const auto& c : cases) {
        fabric_variant_ = pristine_profile;
        manifest_ = pristine_manifest;
        c.change(fabric_variant_, manifest_);
        // Every case reuses the id `tessarine`, so each installation overwrites the previous file.
        ASSERT_TRUE(install("tessarine", fabric_deps("1.20.1", "9.9.9")).ok()) << c.name;
        const Json file = written("tessarine");
        EXPECT_FALSE(file.contains("assetIndex")) << c.name;
        EXPECT_FALSE(file.contains("assets")) << c.name;
        EXPECT_EQ(file["id"], "tessarine") << c.name;
    }
}

// Quilt uses the v3 route, and Fabric's v2 route is never hit. The manifest has no 1.20.4 entry,
// so only `_metadata` is added even though the manifest is fetched.
TEST_F(LoaderInstall, QuiltWinsOverFabricAndMissingVanillaLeavesNoAssets) {
    ModrinthDependencies deps = fabric_deps("1.20.4", "0.14.21");
    deps.quilt_loader = "0.23.0";
    ASSERT_TRUE(install("tessarine", deps).ok());
    EXPECT_EQ(hits("/v3/versions/loader/1.20.4/0.23.0/profile/json"), 1);
    EXPECT_EQ(hits("/v2/versions/loader/1.20.1/0.14.21/profile/json"), 0);

    const Json original = read_json(answers_.quilt_profile);
    const Json file = written("tessarine");
    std::vector<std::string> expected_keys = keys_of(original);
    expected_keys.push_back("_metadata");
    EXPECT_EQ(keys_of(file), expected_keys);  // 1.20.4 is not in the manifest
    EXPECT_EQ(file["_metadata"]["standardLoaderId"], "quilt-loader-1.20.4-0.23.0");
    EXPECT_EQ(file["_metadata"]["originalId"], "quilt-loader-0.23.0-1.20.4");
    EXPECT_EQ(file["libraries"], original["libraries"]);  // the duplicated intermediary stays
    EXPECT_EQ(hits("/mc/game/version_manifest.json"), 1);
}

// Forge and plain Minecraft make no request and leave only an empty version folder. Each runs in
// its own temporary folder.
TEST_F(LoaderInstall, ForgeAndNoLoaderOnlyCreateTheVersionFolder) {
    ModrinthDependencies forge;
    forge.minecraft = "1.19.2";
    forge.forge = "43.5.2";
    ModrinthDependencies vanilla;
    vanilla.minecraft = "1.20.1";
    for (const auto& deps : {forge, vanilla}) {
        TempDir dir;
        tess::http::Session session;
        ASSERT_TRUE(
            tess::install_loader(dir.path(), "tessarine", deps.minecraft, deps, tess::standard_loader_id(deps), session)
                .ok());
        const auto folder = dir.path() / "versions" / "tessarine";
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
    EXPECT_EQ(total_hits(), 0);
}

// The pre-written file is 100000 bytes long. Parsing the result as JSON shows it was replaced
// whole rather than overwritten in part.
TEST_F(LoaderInstall, SecondInstallationReplacesTheWholeFile) {
    tess::testing::write_text(version_file("tessarine"), std::string(100000, 'x'));
    ASSERT_TRUE(install("tessarine", fabric_deps("1.20.1", "0.14.21")).ok());
    EXPECT_EQ(written("tessarine")["id"], "tessarine");
}

TEST_F(LoaderInstall, FailuresOfTheLoaderRequest) {
    struct Case {
        std::string fabric;
        std::string message;
    };
    // In both failures no version file may be left behind.
    for (const auto& c : {Case{"404", "Unable to get body from loader configuration response"},
                          Case{"array", "Loader config is not an object"}}) {
        auto status = install("tessarine", fabric_deps("1.20.1", c.fabric));
        ASSERT_FALSE(status.ok()) << c.fabric;
        EXPECT_EQ(status.error(), c.message);
        EXPECT_FALSE(std::filesystem::exists(version_file("tessarine")));
    }

    // With the server stopped, the request fails to connect. `rfind(prefix, 0) == 0` checks only
    // that the message starts with the prefix.
    server_.stop();
    auto status = install("tessarine", fabric_deps("1.20.1", "0.14.21"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().rfind("Unable to fetch loader configuration: error sending request for url (", 0), 0u)
        << status.error();
}

TEST_F(LoaderInstall, VersionFolderThatCannotBeCreated) {
    // A regular file named `versions` blocks creation of the loader directory.
    tess::testing::write_text(dir_ / "versions", "a file, not a folder");
    auto status = install("tessarine", fabric_deps("1.20.1", "0.14.21"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Unable to create loader directory");
}

// Ids containing separators, `..` or nothing at all are rejected before anything is written. A
// loader version that would change the request path is rejected before any request is sent.
TEST_F(LoaderInstall, IdsAndVersionsCannotLeaveTheirFolderOrAddress) {
    for (const std::string id : {"../escape", "a/b", "..", ""}) {
        auto status = install(id, fabric_deps("1.20.1", "0.14.21"));
        ASSERT_FALSE(status.ok()) << id;
        EXPECT_EQ(status.error(), "Invalid loader ID: " + id);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "escape"));

    auto status = install("tessarine", fabric_deps("1.20.1", "../../../mc/game/version_manifest.json?"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Invalid version in pack dependencies: ../../../mc/game/version_manifest.json?");
    EXPECT_EQ(total_hits(), 0);
}

}  // namespace
