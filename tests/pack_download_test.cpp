/*
 * Drives the modpack archive download against a scripted local HTTP server and checks which file
 * is fetched, where it is saved, what is printed and which error text comes back. Each test
 * scripts replies for version API paths under /v2 and for archive paths, then calls the fixture's
 * fetch. fetch captures stdout around fetch_modpack_archive and records the resolved version
 * number. SetUp points the API base at the server, while use_cdn switches to CDN mode, which skips
 * the version API. The cancellation flag is process-wide, so it is cleared before and after every
 * test, and one test sets it.
 */
#include "installation/pack_download.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/cancellation.hpp"
#include "support/download_timing.hpp"
#include "support/scripted_server.hpp"
#include "support/service_settings.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_name.hpp"

namespace {

using namespace std::chrono_literals;
using tess::Json;
using tess::testing::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds the modpack the download is asked for; its id fixes the /v2/project/tSsRn8pk/version
// paths every test scripts, so changing it means changing all of them.
tess::Modpack modpack(std::string version) {
    tess::Modpack m;
    m.id = "tSsRn8pk";
    m.name = "Tessarine";
    m.version = std::move(version);
    return m;
}

class PackDownload : public ::testing::Test {
protected:
    // The shared flag is reset first so a cancelled earlier test cannot leak into this one; the
    // API base is set before any fetch so version lookups reach this test's server.
    void SetUp() override {
        tess::cancellation_flag().store(false);
        settings.modrinth_api_base(server.url("/v2"));
        instance = dir / "instances" / "tessarine";
        std::filesystem::create_directories(instance);
    }
    void TearDown() override { tess::cancellation_flag().store(false); }

    // Builds one entry of a version's files list, marked primary, whose url points at this server;
    // filename is pasted in raw, so it must not contain quotes or backslashes, which is why the
    // file-name table builds its answer with Json instead.
    std::string file_entry(const std::string& filename, const std::string& path) {
        return R"({"filename": ")" + filename + R"(", "url": ")" + server.url(path) + R"(", "primary": true})";
    }
    // In CDN mode the archive is taken straight from address, and the CDN tests check that no
    // version API request is made.
    void use_cdn(const std::string& address) {
        settings.config_text(R"({"disableModrinthApi": true, "modrinthCdnUrl": ")" + address + R"("})");
    }
    // Runs one download with a session that polls the shared cancellation flag. Stdout goes into
    // printed and, on success, the resolved version number into resolved_version; only the saved
    // path or the failure is returned.
    tess::Result<std::filesystem::path> fetch(const std::string& version) {
        ::testing::internal::CaptureStdout();
        // The session calls this to ask whether to stop, so setting the flag before fetch makes
        // the download end with the cancellation text.
        tess::http::Session session([] { return tess::cancellation_flag().load(); });
        auto result = tess::fetch_modpack_archive(modpack(version), instance, session);
        printed = ::testing::internal::GetCapturedStdout();
        // On failure resolved_version keeps whatever it held before, which is empty in a fresh
        // fixture.
        if (!result) return result.failure();
        resolved_version = result->version_number;
        return result->path;
    }

    tess::testing::ScopedServiceSettings settings;
    tess::testing::ScopedDownloadTiming timing{2s, 2s};
    tess::testing::ScriptedServer server;
    tess::testing::TempDir dir;
    std::filesystem::path instance;
    std::string printed;
    std::optional<std::string> resolved_version;
};

// A named version is looked up at .../version/1.2.0. Among its files the first whose name ends in
// .mrpack wins, so extras.zip is skipped and b.mrpack is never requested. The archive arrives as
// three pieces and the saved file must be 3000 bytes.
TEST_F(PackDownload, NamedVersionTakesTheFirstMrpackOfItsFiles) {
    server.script(
        "/v2/project/tSsRn8pk/version/1.2.0",
        Reply::json(R"({"files": [)" + file_entry("extras.zip", "/cdn/extras.zip") + "," +
                    file_entry("a.mrpack", "/cdn/a.mrpack") + "," + file_entry("b.mrpack", "/cdn/b.mrpack") + "]}"));
    server.script("/cdn/a.mrpack", Reply::in_pieces(3, 1000, 10ms));

    auto saved = fetch("1.2.0");

    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, instance / "a.mrpack");
    EXPECT_EQ(std::filesystem::file_size(*saved), 3000u);
    EXPECT_EQ(server.requests("/cdn/b.mrpack"), 0);
    EXPECT_EQ(server.requests("/cdn/extras.zip"), 0);
    EXPECT_THAT(printed, HasSubstr("Using specific version from frontend: 1.2.0\n"));
    EXPECT_THAT(printed, HasSubstr("Version URL: " + server.url("/v2/project/tSsRn8pk/version/1.2.0") + "\n"));
}

// For latest, the list endpoint without a version suffix is used and its first element is taken,
// so old.mrpack is never downloaded.
TEST_F(PackDownload, LatestTakesTheFirstVersionOfTheList) {
    server.script("/v2/project/tSsRn8pk/version",
                  Reply::json(R"([{"files": [)" + file_entry("new.mrpack", "/cdn/new.mrpack") + R"(]}, {"files": [)" +
                              file_entry("old.mrpack", "/cdn/old.mrpack") + "]}]"));
    server.script("/cdn/new.mrpack", Reply::ok("newest"));

    auto saved = fetch("latest");

    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(tess::testing::read_text(instance / "new.mrpack"), "newest");
    EXPECT_EQ(server.requests("/cdn/old.mrpack"), 0);
    EXPECT_THAT(printed,
                HasSubstr("Fetching modpack versions from URL: " + server.url("/v2/project/tSsRn8pk/version") + "\n"));
}

// Only the exact lowercase text latest selects the list endpoint; Latest is looked up as a named
// version, so the list path sees no request.
TEST_F(PackDownload, CapitalisedLatestIsANamedVersion) {
    server.script("/v2/project/tSsRn8pk/version/Latest",
                  Reply::json(R"({"files": [)" + file_entry("l.mrpack", "/cdn/l.mrpack") + "]}"));
    server.script("/cdn/l.mrpack", Reply::ok("x"));
    auto saved = fetch("Latest");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(server.requests("/v2/project/tSsRn8pk/version"), 0);
}

// ---- the failure table -----------------------------------------------------------------------------

struct VersionCase {
    const char* label;
    const char* version;  // "latest" or a named version
    Reply answer;         // the API's answer
    const char* failure;  // the whole text, or its start when it ends in "..."
};

// Runs every VersionCase through the same fixture, one test per table row, named by its label.
class PackDownloadFailure : public PackDownload, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(PackDownloadFailure, GivesItsText) {
    const auto& c = GetParam();
    // Picks the API path the case's version selects: the list path for latest, else the list path
    // plus the version, e.g. 9.9.9 gives /v2/project/tSsRn8pk/version/9.9.9.
    std::string path = std::string("/v2/project/tSsRn8pk/version") +
                       (std::string(c.version) == "latest" ? "" : "/" + std::string(c.version));
    // Addresses inside the answers point at this test's server.
    Reply answer = c.answer;
    // After each replace the search restarts from the start of the piece; 6 is the length of
    // SERVER.
    for (auto& piece : answer.pieces) {
        for (auto at = piece.find("SERVER"); at != std::string::npos; at = piece.find("SERVER"))
            piece.replace(at, 6, server.base_url());
    }
    server.script(path, answer);
    // Scripted for every row, though only ArchiveMissing points at it; it supplies the 404 that
    // the retry text reports.
    server.script("/cdn/missing.mrpack", Reply::status_only(404));

    auto saved = fetch(c.version);

    ASSERT_FALSE(saved.ok());
    std::string expected = c.failure;
    // A trailing ... marks a prefix match, used where the rest of the text comes from the JSON
    // decoder, as in NotJson.
    if (expected.ends_with("..."))
        EXPECT_THAT(saved.error(), StartsWith(expected.substr(0, expected.size() - 3)));
    else
        EXPECT_EQ(saved.error(), expected);
}

// Each row pins one failure text. An empty list and a version without files give the same text.
// NoMrpack shows the match is case-sensitive, needs a string filename, ignores a url ending in
// .mrpack, and needs .mrpack at the very end. FirstMrpackWithoutUrl shows the first .mrpack entry
// is chosen even without a url rather than falling back to b.mrpack. ArchiveMissing shows three
// attempts before giving up.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackDownloadFailure,
    ::testing::Values(
        VersionCase{"UnknownVersion", "9.9.9", Reply::status_only(404),
                    "API returned status code when fetching specific version: 404 Not Found"},
        VersionCase{"LatestServerError", "latest", Reply::status_only(500),
                    "API returned status code when fetching version: 500 Internal Server Error"},
        VersionCase{"LatestEmptyList", "latest", Reply::json("[]"), "No files found in version response"},
        VersionCase{"NoFiles", "1.0", Reply::json(R"({"name": "v"})"), "No files found in version response"},
        VersionCase{"FilesNotArray", "1.0", Reply::json(R"({"files": {"a.mrpack": "x"}})"), "Files is not an array"},
        VersionCase{
            "NoMrpack", "1.0",
            Reply::json(
                R"({"files": [{"filename": "PACK.MRPACK", "url": "SERVER/x"}, {"filename": 5, "url": "SERVER/y"},)"
                R"( {"url": "SERVER/z.mrpack"}, {"filename": "pack.mrpack.zip", "url": "SERVER/w"}]})"),
            "No mrpack file found in files"},
        VersionCase{
            "FirstMrpackWithoutUrl", "1.0",
            Reply::json(R"({"files": [{"filename": "a.mrpack"}, {"filename": "b.mrpack", "url": "SERVER/b.mrpack"}]})"),
            "No download URL found"},
        VersionCase{"NotJson", "1.0", Reply::ok("<html>busy</html>"), "error decoding response body: ..."},
        VersionCase{"ArchiveMissing", "1.0",
                    Reply::json(R"({"files": [{"filename": "missing.mrpack", "url": "SERVER/cdn/missing.mrpack"}]})"),
                    "Failed to download mrpack: Failed to download after 3 attempts: Server returned status code: 404 "
                    "Not Found"}),
    [](const auto& info) { return std::string(info.param.label); });

// The .invalid domain never resolves, so the HTTP client fails before any reply; its own error
// text is passed through and only checked for dns error.
TEST_F(PackDownload, UnreachableApiGivesTheClientsText) {
    settings.modrinth_api_base("http://modrinth-api.invalid/v2");
    auto saved = fetch("1.0");
    ASSERT_FALSE(saved.ok());
    EXPECT_THAT(saved.error(), HasSubstr("dns error"));
}

// The archive stream is cut after the first of three pieces. The older p.mrpack must keep its
// content and p.mrpack.part must be gone, so a broken download never replaces the target or leaves
// its partial file behind.
TEST_F(PackDownload, BrokenArchiveStreamLeavesAnEarlierArchiveOfTheSameNameAsItWas) {
    tess::testing::write_text(instance / "p.mrpack", "the archive of the installed version");
    server.script("/v2/project/tSsRn8pk/version/1.0",
                  Reply::json(R"({"files": [)" + file_entry("p.mrpack", "/cdn/p.mrpack") + "]}"));
    server.script("/cdn/p.mrpack", Reply::in_pieces(3, 1000, 20ms).dropped_after(1));
    auto saved = fetch("1.0");
    ASSERT_FALSE(saved.ok());
    EXPECT_THAT(saved.error(), StartsWith("Failed to download mrpack: Error downloading file from " +
                                          server.url("/cdn/p.mrpack") + ": "));
    EXPECT_EQ(tess::testing::read_text(instance / "p.mrpack"), "the archive of the installed version");
    EXPECT_FALSE(std::filesystem::exists(instance / "p.mrpack.part"));
}

// The version_number of the chosen list element is what the result reports back.
TEST_F(PackDownload, LatestGivesTheVersionNumberItResolvedTo) {
    server.script("/v2/project/tSsRn8pk/version", Reply::json(R"([{"version_number": "2.1.0", "files": [)" +
                                                              file_entry("n.mrpack", "/cdn/n.mrpack") + "]}]"));
    server.script("/cdn/n.mrpack", Reply::ok("newest"));
    auto saved = fetch("latest");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(resolved_version, "2.1.0");
}

// ---- file names from outside stay inside the instance folder -----------------------------------------

class PackDownloadFileName : public PackDownload, public ::testing::WithParamInterface<const char*> {};

// Whatever filename the answer gives, the archive must land with the instance folder as its direct
// parent and nothing may appear in the folders above it; the table covers parent-relative,
// absolute, nested, backslash and drive-letter names.
TEST_P(PackDownloadFileName, LandsDirectlyInTheInstanceFolder) {
    std::string filename = GetParam();
    Json version = {{"files", Json::array({{{"filename", filename}, {"url", server.url("/cdn/f")}}})}};
    server.script("/v2/project/tSsRn8pk/version/1.0", Reply::json(version.dump()));
    server.script("/cdn/f", Reply::ok("archive"));

    auto saved = fetch("1.0");

    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->parent_path(), instance);
    EXPECT_EQ(tess::testing::read_text(*saved), "archive");
    EXPECT_FALSE(std::filesystem::exists(dir / "evil.mrpack"));
    EXPECT_FALSE(std::filesystem::exists(dir / "instances" / "evil.mrpack"));
}

// .mrpack alone checks a name that is nothing but the extension.
INSTANTIATE_TEST_SUITE_P(Names, PackDownloadFileName,
                         ::testing::Values("../../evil.mrpack", "../evil.mrpack", "/tmp/evil.mrpack",
                                           "sub/dir/evil.mrpack", "..\\..\\evil.mrpack", "C:\\Users\\evil.mrpack",
                                           "C:evil.mrpack", ".mrpack"));

// ---- CDN mode --------------------------------------------------------------------------------------------

TEST_F(PackDownload, CdnModeIgnoresTheVersionAndDecodesSpaces) {
    // CDN mode takes the saved name from the address's last piece with %20 decoded, and asks the
    // version API nothing even though a version is given.
    use_cdn(server.url("/files/My%20Pack.mrpack"));
    server.script("/files/My Pack.mrpack", Reply::ok("cdn archive"));  // paths are matched decoded
    auto saved = fetch("1.2.3");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, instance / "My Pack.mrpack");
    EXPECT_EQ(tess::testing::read_text(*saved), "cdn archive");
    EXPECT_EQ(server.requests("/v2/project/tSsRn8pk/version/1.2.3"), 0);
}

TEST_F(PackDownload, CdnModeKeepsTheQueryInTheName) {
    // The query is not stripped from the saved name, while the server matches the request on its
    // path alone.
    use_cdn(server.url("/files/p.mrpack?sig=1"));
    server.script("/files/p.mrpack", Reply::ok("signed"));
    auto saved = fetch("latest");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, instance / "p.mrpack?sig=1");
}

// An empty CDN address is rejected before the network is touched, so the list endpoint sees no
// request.
TEST_F(PackDownload, CdnModeWithoutAddressFailsBeforeAnyRequest) {
    settings.config_text(R"({"disableModrinthApi": true, "modrinthCdnUrl": ""})");
    auto saved = fetch("latest");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "DISABLE_MODRINTH_API is true but MODRINTH_CDN_URL is not set");
    EXPECT_EQ(server.requests("/v2/project/tSsRn8pk/version"), 0);
}

TEST_F(PackDownload, CdnAddressEndingInSlashFailsAtFileCreation) {
    // An address ending in a slash gives an empty name, so the target is the instance folder
    // itself; file creation fails with the OS's is-a-directory error, and the path in the text
    // ends in a separator.
    use_cdn(server.url("/files/"));
    server.script("/files/", Reply::ok("listing"));
    auto saved = fetch("latest");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Failed to download mrpack from CDN: Error creating file at " + (instance / "").string() +
                                 ": Is a directory (os error 21)");
}

// CDN failures wrap the downloader's text in a CDN prefix; a 403 still goes through three
// attempts.
TEST_F(PackDownload, CdnDownloadFailureCarriesTheDownloaderText) {
    use_cdn(server.url("/files/p.mrpack"));
    server.script("/files/p.mrpack", Reply::status_only(403));
    auto saved = fetch("latest");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(),
              "Failed to download mrpack from CDN: Failed to download after 3 attempts: Server returned status code: "
              "403 Forbidden");
}

// ---- cancellation ------------------------------------------------------------------------------------------

class PackDownloadCancelled : public PackDownload, public ::testing::WithParamInterface<bool> {};

// The flag is set before fetching, in both API and CDN modes; the result must be the cancellation
// text and no archive may exist under the final name.
TEST_P(PackDownloadCancelled, GivesTheCancellationTextAndLeavesNoArchive) {
    bool cdn = GetParam();
    if (cdn) use_cdn(server.url("/cdn/p.mrpack"));
    server.script("/v2/project/tSsRn8pk/version/1.0",
                  Reply::json(R"({"files": [)" + file_entry("p.mrpack", "/cdn/p.mrpack") + "]}"));
    server.script("/cdn/p.mrpack", Reply::in_pieces(2, 100));
    tess::cancellation_flag().store(true);

    auto saved = fetch("1.0");

    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Installation cancelled by user");
    EXPECT_FALSE(std::filesystem::exists(instance / "p.mrpack"));
}

// Names the two runs Api and Cdn instead of numbering them.
INSTANTIATE_TEST_SUITE_P(Modes, PackDownloadCancelled, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cdn" : "Api"; });

// ---- file names of addresses, as pure text ---------------------------------------------------------------------

struct NameCase {
    const char* input;
    const char* name;
};

class AddressFileName : public ::testing::TestWithParam<NameCase> {};

// Tests file_name_from_address alone, with no server or files involved.
TEST_P(AddressFileName, TakesTheLastPieceWithSpacesDecoded) {
    EXPECT_EQ(tess::file_name_from_address(GetParam().input), GetParam().name) << GetParam().input;
}

// The name is the text after the last slash or backslash, even inside a query, as p.mrpack?a=b/c
// gives c. Only %20 is decoded, and only once: A%2520B%20C keeps %2520 and turns %20 into a space.
// Dots are not treated specially, so ..%20x gives .. x, and a trailing slash gives an empty name.
INSTANTIATE_TEST_SUITE_P(Cases, AddressFileName,
                         ::testing::Values(NameCase{"https://cdn.modrinth.com/data/x/versions/y/My%20Pack.mrpack",
                                                    "My Pack.mrpack"},
                                           NameCase{"https://cdn.example/p.mrpack?a=b/c", "c"},
                                           NameCase{"https://cdn.example/p.mrpack?a=1", "p.mrpack?a=1"},
                                           NameCase{"https://cdn.example/dir/", ""},
                                           NameCase{"https://cdn.example/A%2520B%20C", "A%2520B C"},
                                           NameCase{"https://cdn.example/..%20x", ".. x"},
                                           NameCase{"https://cdn.example/a\\..\\b.mrpack", "b.mrpack"}));

}  // namespace
