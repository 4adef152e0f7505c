/*
 * Exercises the download_mrpack_file command in two ways: through the headless runner, where
 * arguments go in as a JSON argv entry, events land in a JSON-lines file and the answer on
 * standard output, and in process, where a CommandTable dispatches the command and a RecordingSink
 * keeps the events. A ScriptedServer answers both the version lookup and the archive download, and
 * its request counts show which addresses the command touched. The variable VITE_MODPACK_VERSION
 * and the process-wide cancellation flag are shared across tests, so each fixture clears them.
 * Parameterised suites pair bad version objects, bad bodies and bad CDN settings with the exact
 * failure text expected.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/cancellation.hpp"
#include "commands/commands.hpp"
#include "support/invoke.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_server.hpp"
#include "support/service_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using tess::Json;
using tess::testing::Framing;
using tess::testing::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The id is fixed because every scripted path is built from it, so the version given here picks
// the path /v2/project/tSsRn8pk/version/<version> unless the environment overrides it.
Json record(const std::string& version) {
    return {{"id", "tSsRn8pk"}, {"name", "Tessarine"}, {"description", "D"}, {"version", version}};
}

// Wraps the file entries in a version object, since the command reads its candidates from the
// "files" key.
Json file_list(const Json& files) { return {{"id", "v"}, {"files", files}}; }

// Each line is parsed only when its newline is reached, so text after the last newline is not
// returned.
std::vector<Json> read_json_lines(const std::filesystem::path& path) {
    std::vector<Json> lines;
    std::string text = tess::testing::read_text(path), line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        // Every newline-terminated line must be valid JSON, or Json::parse throws and the test
        // fails.
        lines.push_back(Json::parse(line));
        line.clear();
    }
    return lines;
}

// ---- end to end through the headless runner -----------------------------------------------------------

class DownloadMrpackInvoke : public ::testing::Test {
protected:
    tess::testing::InvokeRun invoke(const Json& args, std::map<std::string, std::optional<std::string>> env = {},
                                    std::vector<std::string> options = {}) {
        // emplace leaves any entry the caller already passed, so a test can set its own
        // VITE_MODPACK_VERSION; otherwise nullopt removes it, so the outer environment cannot
        // change which version is requested.
        env.emplace("XDG_DATA_HOME", (dir / "appdata").string());
        env.emplace("VITE_MODPACK_VERSION", std::nullopt);
        tess::testing::InvokeOptions run_options;
        run_options.env = env;
        run_options.working_directory = dir.path().string();
        // Extra options go after the global flags and before the command name, so flags such as
        // --config-file are read as runner options and the command name and its JSON arguments
        // stay last.
        std::vector<std::string> argv{"--api-base", server.url("/v2"), "--events", events_file.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("download_mrpack_file");
        argv.push_back(args.dump());
        return tess::testing::run_invoke(argv, run_options);
    }
    std::vector<Json> events() { return read_json_lines(events_file); }

    tess::testing::ScriptedServer server;
    tess::testing::TempDir dir;
    // Members are initialised in declaration order, and dir is declared before this path that is
    // built from it.
    std::filesystem::path events_file = dir / "events.jsonl";
};

TEST_F(DownloadMrpackInvoke, SavesTheArchiveAndReportsEveryStep) {
    // Three pieces of 4000 bytes make 12000, the size the version object announces below, so the
    // size check passes and the progress deltas sum to 12000.
    Reply archive = Reply::in_pieces(3, 4000, 40ms);
    // server.zip is listed first; only the entry ending in .mrpack is downloaded, which the zero
    // request count for /cdn/zip confirms.
    server.script(
        "/v2/project/tSsRn8pk/version/1.0",
        Reply::json(
            file_list({{{"filename", "server.zip"}, {"url", server.url("/cdn/zip")}, {"size", 1}},
                       {{"filename", "Tessarine 1.0.mrpack"}, {"url", server.url("/cdn/t.mrpack")}, {"size", 12000}}})
                .dump()));
    server.script("/cdn/t.mrpack", archive);
    auto target_dir = dir / "Downloads" / "Tessarine";  // created on the way

    auto run = invoke({{"modpack", record("1.0")}, {"targetDir", target_dir.string()}});

    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto saved = target_dir / "Tessarine 1.0.mrpack";
    // Standard output carries only the JSON-encoded path and one newline, so a caller can parse it
    // directly.
    EXPECT_EQ(run.out, Json(saved.string()).dump() + "\n") << "nothing but the answer on standard output";
    EXPECT_EQ(tess::testing::read_text(saved), archive.body());

    auto lines = events();
    // At least the opening progress, the total, one progress chunk, install-done and the result
    // line.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], Json::parse(R"({"event": "install-progress", "payload": {"bytes": 0}})"));
    EXPECT_EQ(lines[1], Json::parse(R"({"event": "total-filesize", "payload": {"total_bytes": 12000}})"));
    std::uint64_t sum = 0;
    // Indices 2 to size-3 skip the opening two events and the closing done and result lines; each
    // progress payload is a delta, so the nonzero values add up to the full 12000.
    for (size_t i = 2; i + 2 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].at("event"), "install-progress");
        EXPECT_GT(lines[i].at("payload").at("bytes").get<std::uint64_t>(), 0u);
        sum += lines[i].at("payload").at("bytes").get<std::uint64_t>();
    }
    EXPECT_EQ(sum, 12000u);
    EXPECT_EQ(lines[lines.size() - 2],
              Json::parse(R"({"event": "install-done", "payload": {"finished": true, "errors": false}})"));
    EXPECT_EQ(lines.back(), Json({{"command", "download_mrpack_file"}, {"result", saved.string()}}));
    EXPECT_EQ(server.requests("/cdn/zip"), 0);
}

TEST_F(DownloadMrpackInvoke, LatestIsAskedForLiterallyAndFailsWithoutDone) {
    // A bare id with no version makes the command ask for "latest" literally; that path is not
    // scripted, so the server answers 404.
    auto run = invoke({{"modpack", "tSsRn8pk"}, {"targetDir", (dir / "out").string()}});
    EXPECT_EQ(run.exit_code, 1);
    // The message sits at the end of stderr, after a newline that separates it from earlier
    // output.
    EXPECT_THAT(run.err, ::testing::EndsWith("\nFailed to fetch version info: HTTP 404 Not Found\n"));
    EXPECT_EQ(server.requests("/v2/project/tSsRn8pk/version/latest"), 1);
    auto lines = events();
    // Only the opening progress and the error line: a failure writes no install-done and no
    // result.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Json::parse(R"({"event": "install-progress", "payload": {"bytes": 0}})"));
    EXPECT_EQ(lines[1].at("error"), "Failed to fetch version info: HTTP 404 Not Found");
}

struct VersionChoice {
    const char* label;
    std::optional<std::string> env_value;
    const char* requested;
};

class DownloadMrpackVersion : public DownloadMrpackInvoke, public ::testing::WithParamInterface<VersionChoice> {};

// Nothing is scripted, so every run exits with 1; only the requested path shows whether the
// environment value or the record's 1.0 was used. An empty value falls back like an unset one.
TEST_P(DownloadMrpackVersion, EnvironmentWinsOnlyWhenNotEmpty) {
    auto run = invoke({{"modpack", record("1.0")}, {"targetDir", (dir / "out").string()}},
                      {{"VITE_MODPACK_VERSION", GetParam().env_value}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(server.requests(std::string("/v2/project/tSsRn8pk/version/") + GetParam().requested), 1);
}

// The label becomes the suffix of each generated test name.
INSTANTIATE_TEST_SUITE_P(Cases, DownloadMrpackVersion,
                         ::testing::Values(VersionChoice{"Unset", std::nullopt, "1.0"},
                                           VersionChoice{"Empty", std::string(""), "1.0"},
                                           VersionChoice{"Set", std::string("2.5.1"), "2.5.1"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DownloadMrpackInvoke, CdnModeAnnouncesTheLengthItIsGiven) {
    // With the API disabled the command downloads straight from the CDN address, so the record's
    // "ignored" version is never requested; the %20 in the address is decoded, giving both the
    // served path and the saved name "My Pack".
    tess::testing::write_text(dir / "config.json", R"({"disableModrinthApi": true, "modrinthCdnUrl": ")" +
                                                       server.url("/files/My%20Pack.mrpack") + R"("})");
    server.script("/files/My Pack.mrpack", Reply::ok("0123456789"));
    auto run = invoke({{"modpack", record("ignored")}, {"targetDir", (dir / "out").string()}}, {},
                      {"--config-file", (dir / "config.json").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto saved = dir / "out" / "My Pack.mrpack";
    EXPECT_EQ(tess::testing::read_text(saved), "0123456789");
    auto lines = events();
    // Five lines: progress 0, total 10 from the ten-byte body, progress 10, install-done and the
    // result.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], Json::parse(R"({"event": "total-filesize", "payload": {"total_bytes": 10}})"));
    EXPECT_EQ(lines[2], Json::parse(R"({"event": "install-progress", "payload": {"bytes": 10}})"));
    EXPECT_EQ(lines[3].at("event"), "install-done");
    EXPECT_EQ(lines[4].at("result"), saved.string());
}

// ---- in process, for the many failure texts -----------------------------------------------------------------

class DownloadMrpack : public ::testing::Test {
protected:
    // Points the API at the scripted server and clears the environment override, so the record's
    // version is always the one requested.
    void SetUp() override {
        settings.modrinth_api_base(server.url("/v2"));
        env.unset("VITE_MODPACK_VERSION");
    }
    // The cancellation flag is process-wide, so a test that cancels must not leave it set for the
    // next one.
    void TearDown() override { tess::cancellation_flag().store(false); }

    // A fresh table per call avoids sharing state between calls; the callback fills result, and
    // dereferencing it relies on dispatch having answered by the time wait_idle returns.
    tess::CommandResult call(const Json& modpack, const std::filesystem::path& target_dir) {
        tess::CommandTable table;
        tess::register_all_commands(table);
        std::optional<tess::CommandResult> result;
        table.dispatch("download_mrpack_file", {{"modpack", modpack}, {"targetDir", target_dir.string()}}, events,
                       [&](const tess::CommandResult& answer) { result.emplace(answer); });
        table.wait_idle();
        return *result;
    }
    void serve_version(const Json& files) {
        server.script("/v2/project/tSsRn8pk/version/1.0", Reply::json(file_list(files).dump()));
    }
    std::vector<std::string> event_names() {
        std::vector<std::string> names;
        for (const auto& e : events.events()) names.push_back(e.name);
        return names;
    }

    tess::testing::ScopedServiceSettings settings;
    tess::testing::ScopedEnv env;
    tess::testing::ScriptedServer server;
    tess::testing::TempDir dir;
    tess::testing::RecordingSink events;
};

struct FileEntryCase {
    const char* label;
    const char* version_json;  // the whole version object; SERVER stands for the test server
    const char* failure;
};

class DownloadMrpackFileEntry : public DownloadMrpack, public ::testing::WithParamInterface<FileEntryCase> {};

TEST_P(DownloadMrpackFileEntry, RejectsTheEntry) {
    // After each replacement the search starts again from the beginning until no SERVER is left.
    std::string text = GetParam().version_json;
    for (auto at = text.find("SERVER"); at != std::string::npos; at = text.find("SERVER"))
        text.replace(at, 6, server.base_url());
    server.script("/v2/project/tSsRn8pk/version/1.0", Reply::json(text));
    // The archive is scripted so that a download would succeed if one were attempted; the zero
    // request count below proves validation stopped it first.
    server.script("/cdn/p.mrpack", Reply::ok("x"));

    auto result = call(record("1.0"), dir / "out");

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam().failure);
    EXPECT_EQ(server.requests("/cdn/p.mrpack"), 0);
    // Only the opening progress event is sent: entry validation fails before the total is
    // announced.
    EXPECT_THAT(event_names(), ElementsAre("install-progress"));
}

// Together the cases show that size must be a non-negative integer (1000.0 and "1000" fail alike),
// that the first .mrpack entry is taken even when a later one has a url, that the extension match
// is case-sensitive, and that a non-array "files" counts as missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadMrpackFileEntry,
    ::testing::Values(
        FileEntryCase{"FloatSize",
                      R"({"files": [{"filename": "p.mrpack", "url": "SERVER/cdn/p.mrpack", "size": 1000.0}]})",
                      "Invalid .mrpack file data: 'size' not found or invalid"},
        FileEntryCase{"NegativeSize",
                      R"({"files": [{"filename": "p.mrpack", "url": "SERVER/cdn/p.mrpack", "size": -1}]})",
                      "Invalid .mrpack file data: 'size' not found or invalid"},
        FileEntryCase{"TextSize",
                      R"({"files": [{"filename": "p.mrpack", "url": "SERVER/cdn/p.mrpack", "size": "1000"}]})",
                      "Invalid .mrpack file data: 'size' not found or invalid"},
        FileEntryCase{"NoSize", R"({"files": [{"filename": "p.mrpack", "url": "SERVER/cdn/p.mrpack"}]})",
                      "Invalid .mrpack file data: 'size' not found or invalid"},
        FileEntryCase{
            "NoUrl",
            R"({"files": [{"filename": "p.mrpack", "size": 1}, {"filename": "q.mrpack", "url": "SERVER/cdn/p.mrpack", "size": 1}]})",
            "Invalid .mrpack file data: 'url' not found"},
        FileEntryCase{"NoMrpack", R"({"files": [{"filename": "P.MRPACK", "url": "SERVER/cdn/p.mrpack", "size": 1}]})",
                      "No .mrpack file found for this version"},
        FileEntryCase{"FilesNotArray", R"({"files": {"filename": "p.mrpack"}})",
                      "Invalid version data: 'files' array not found"},
        FileEntryCase{"NoFiles", R"({"name": "1.0"})", "Invalid version data: 'files' array not found"}),
    [](const auto& info) { return std::string(info.param.label); });

// A body that is not JSON produces the parse-error prefix, not the fetch-error one.
TEST_F(DownloadMrpack, UnreadableVersionAnswerIsAParseError) {
    server.script("/v2/project/tSsRn8pk/version/1.0", Reply::ok("{not json"));
    auto result = call(record("1.0"), dir / "out");
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), StartsWith("Error parsing version info response: "));
}

// The .invalid top-level domain never resolves, so the fetch fails at name lookup.
TEST_F(DownloadMrpack, UnreachableApiIsAFetchError) {
    settings.modrinth_api_base("http://modrinth-api.invalid/v2");
    auto result = call(record("1.0"), dir / "out");
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), StartsWith("Error fetching version info: "));
    EXPECT_THAT(result.error(), HasSubstr("dns error"));
}

// The body goes to p.mrpack.part and becomes p.mrpack only once it is whole: a failure of any
// kind leaves no part file, and an archive saved earlier under the same name stays as it was.
struct PartialCase {
    const char* label;
    std::uint64_t size;  // announced by the version object
    Reply reply;
    // When set, the test raises the cancellation flag as soon as the first nonzero progress event
    // arrives.
    bool cancel_at_first_chunk;
    const char* failure;  // the whole text, or its start when it ends in "..."
};

class DownloadMrpackPartial : public DownloadMrpack, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(DownloadMrpackPartial, LeavesNoPartFileAndKeepsAnEarlierArchive) {
    const auto& c = GetParam();
    // An archive of the same name exists before the run; every failure case must leave it
    // untouched.
    tess::testing::write_text(dir / "out" / "p.mrpack", "saved earlier");
    serve_version({{{"filename", "p.mrpack"}, {"url", server.url("/cdn/p.mrpack")}, {"size", c.size}}});
    server.script("/cdn/p.mrpack", c.reply);
    if (c.cancel_at_first_chunk) {
        // Cancelling from the event hook lands mid-body, because four pieces 50ms apart leave time
        // for the command to see the flag.
        events.on_event = [](const tess::testing::RecordedEvent& e) {
            if (e.name == "install-progress" && e.payload.at("bytes") != 0) tess::cancellation_flag().store(true);
        };
    }
    auto result = call(record("1.0"), dir / "out");
    ASSERT_FALSE(result.ok());
    std::string expected = c.failure;
    if (expected.ends_with("..."))
        EXPECT_THAT(result.error(), StartsWith(expected.substr(0, expected.size() - 3)));
    else
        EXPECT_EQ(result.error(), expected);
    EXPECT_EQ(tess::testing::read_text(dir / "out" / "p.mrpack"), "saved earlier");
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "p.mrpack.part"));
    // Compares the last event name as a boolean, so the message states the rule directly.
    EXPECT_EQ(event_names().back() == "install-done", false) << "no install-done after a failure";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadMrpackPartial,
    ::testing::Values(
        PartialCase{"ErrorStatus", 5, Reply::status_only(404), false, "Failed to download file: HTTP 404 Not Found"},
        PartialCase{"BrokenBody", 3000, Reply::in_pieces(3, 1000, 20ms).dropped_after(2), false,
                    "Error downloading chunk: ..."},
        PartialCase{"Cancelled", 4000, Reply::in_pieces(4, 1000, 50ms), true, "Download cancelled by user"},
        // A server that sends far more than the announced size is stopped at the first byte too many.
        PartialCase{"MoreThanAnnounced", 1000, Reply::in_pieces(50, 1000).with_framing(Framing::close), false,
                    "Error downloading chunk: received more than the expected 1000 bytes"},
        // A body cut short, without a length to tell, is still incomplete.
        PartialCase{"LessThanAnnounced", 100000, Reply::in_pieces(5, 1000).with_framing(Framing::close), false,
                    "Error downloading chunk: received 5000 of the expected 100000 bytes"},
        PartialCase{"LengthDisagreesWithSize", 100000, Reply::in_pieces(5, 1000), false,
                    "Error downloading chunk: the server announced 5000 bytes where 100000 were expected"}),
    [](const auto& info) { return std::string(info.param.label); });

// A server that compresses when asked: the file is asked for as it is, so the announced total
// and the progress count the same bytes.
TEST_F(DownloadMrpack, CdnFileIsAskedForUncompressed) {
    // CDN mode, where the announced total comes from the response itself rather than from a
    // version object.
    settings.config_text(R"({"disableModrinthApi": true, "modrinthCdnUrl": ")" + server.url("/files/p.mrpack") +
                         R"("})");
    Reply reply = Reply::ok(std::string(200000, 'z')).compressed_when_asked();
    server.script("/files/p.mrpack", reply);
    auto result = call(record("1.0"), dir / "out");
    ASSERT_TRUE(result.ok()) << result.error();
    std::uint64_t total = 0, progress = 0;
    for (const auto& e : events.events()) {
        if (e.name == "total-filesize") total = e.payload.at("total_bytes").get<std::uint64_t>();
        if (e.name == "install-progress") progress += e.payload.at("bytes").get<std::uint64_t>();
    }
    EXPECT_EQ(total, 200000u);
    // If the file were sent compressed, the total and the progress sum would count different
    // bytes; both being 200000 shows the raw bytes were requested.
    EXPECT_EQ(progress, total);
    EXPECT_EQ(tess::testing::read_text(dir / "out" / "p.mrpack"), std::string(200000, 'z'));
}

// An endless answer from the API is read only up to its limit.
TEST_F(DownloadMrpack, AnOversizedVersionAnswerFailsAtTheLimit) {
    // Seventeen pieces of 1 MiB make 17 MiB, past the 16 MiB limit; close framing gives no length
    // in advance, so the limit is hit while reading.
    server.script("/v2/project/tSsRn8pk/version/1.0", Reply::in_pieces(17, 1024 * 1024).with_framing(Framing::close));
    auto result = call(record("1.0"), dir / "out");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Error fetching version info: response body exceeds the limit of 16 MiB");
}

TEST_F(DownloadMrpack, EarlierCancellationIsClearedWhenTheCommandStarts) {
    // The flag is set before dispatch; the run still succeeds, so the command clears it when it
    // starts.
    tess::cancellation_flag().store(true);
    serve_version({{{"filename", "p.mrpack"}, {"url", server.url("/cdn/p.mrpack")}, {"size", 2}}});
    server.script("/cdn/p.mrpack", Reply::ok("ok"));
    auto result = call(record("1.0"), dir / "out");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(event_names().back(), "install-done");
}

TEST_F(DownloadMrpack, FileNameFromTheServiceStaysInTheTargetFolder) {
    // Only the final component of "../../escape.mrpack" is kept, so the file lands in a/b and
    // nothing is written two levels up.
    serve_version({{{"filename", "../../escape.mrpack"}, {"url", server.url("/cdn/p.mrpack")}, {"size", 2}}});
    server.script("/cdn/p.mrpack", Reply::ok("ok"));
    auto result = call(record("1.0"), dir / "a" / "b");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), (dir / "a" / "b" / "escape.mrpack").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.mrpack"));
}

TEST_F(DownloadMrpack, TargetFolderThatCannotBeMadeFails) {
    // "file" is a regular file, so creating the folder file/sub beneath it must fail.
    tess::testing::write_text(dir / "file", "x");
    serve_version({{{"filename", "p.mrpack"}, {"url", server.url("/cdn/p.mrpack")}, {"size", 2}}});
    auto result = call(record("1.0"), dir / "file" / "sub");
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), StartsWith("Failed to create target directory: "));
}

TEST_F(DownloadMrpack, InvalidRecordFailsWithoutEvents) {
    // The record has no version, so it fails validation before any event is sent.
    auto result = call(Json{{"id", "x"}, {"name", "N"}, {"description", "D"}}, dir / "out");
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), StartsWith("Invalid modpack data: "));
    EXPECT_TRUE(events.events().empty());
}

TEST_F(DownloadMrpack, CdnWithoutLengthSendsNoTotalButProgress) {
    settings.config_text(R"({"disableModrinthApi": true, "modrinthCdnUrl": ")" + server.url("/files/p.mrpack") +
                         R"("})");
    // Chunked framing carries no total length, so no total-filesize event is sent; two pieces of
    // 500 give the 1000-byte file.
    server.script("/files/p.mrpack", Reply::in_pieces(2, 500, 20ms).with_framing(Framing::chunked));
    auto result = call(record("1.0"), dir / "out");
    ASSERT_TRUE(result.ok()) << result.error();
    auto names = event_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "total-filesize"), 0);
    EXPECT_EQ(names.front(), "install-progress");
    EXPECT_EQ(names.back(), "install-done");
    EXPECT_EQ(std::filesystem::file_size(dir / "out" / "p.mrpack"), 1000u);
}

struct CdnFailure {
    const char* label;
    const char* address_path;  // appended to the server's address; "" for an empty setting
    Reply reply;
    const char* failure;
};

class DownloadMrpackCdnFailure : public DownloadMrpack, public ::testing::WithParamInterface<CdnFailure> {};

TEST_P(DownloadMrpackCdnFailure, GivesItsText) {
    // An empty address_path leaves the CDN setting empty, which the NoAddress case needs.
    std::string address = std::string(GetParam().address_path).empty() ? "" : server.url(GetParam().address_path);
    settings.config_text(R"({"disableModrinthApi": true, "modrinthCdnUrl": ")" + address + R"("})");
    server.script("/files/p.mrpack", GetParam().reply);
    // The slash-ended address is served too, so the AddressEndsInSlash case reaches file creation.
    server.script("/files/", GetParam().reply);
    auto result = call(record("1.0"), dir / "out");
    ASSERT_FALSE(result.ok());
    std::string expected = GetParam().failure;
    if (expected.ends_with("..."))
        EXPECT_THAT(result.error(), StartsWith(expected.substr(0, expected.size() - 3)));
    else
        EXPECT_EQ(result.error(), expected);
    auto names = event_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "install-done"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadMrpackCdnFailure,
    ::testing::Values(CdnFailure{"NoAddress", "", Reply::ok("x"),
                                 "VITE_DISABLE_MODRINTH_API is true but VITE_MODRINTH_CDN_URL is not set"},
                      CdnFailure{"Status", "/files/p.mrpack", Reply::status_only(503),
                                 "Failed to download file from CDN: HTTP 503 Service Unavailable"},
                      CdnFailure{"BrokenBody", "/files/p.mrpack", Reply::in_pieces(3, 100).dropped_after(1),
                                 "Error downloading chunk from CDN: ..."},
                      CdnFailure{"AddressEndsInSlash", "/files/", Reply::ok("x"),
                                 "Failed to create file: Is a directory (os error 21)"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
