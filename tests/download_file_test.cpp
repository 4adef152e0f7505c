/*
 * Tests the single-file downloader end to end against a scripted local HTTP server. Each case is
 * judged by the returned status text, the exact lines printed to standard output, the bytes on
 * disk, the number of requests the server saw and the retry waits recorded by the timing override.
 * The fixture clears the shared cancellation flag around each test and turns each received chunk
 * into an install-progress event in a recording sink. It also captures stdout for exactly one
 * download call. Status errors, unreachable hosts and a silent server are retried up to three
 * times with growing waits, while failures once the body is streaming and local file errors end
 * the call at once.
 */
#include "net/download_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "bridge/cancellation.hpp"
#include "support/download_timing.hpp"
#include "support/recording_sink.hpp"
#include "support/scripted_server.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"

namespace {

using tess::testing::lines_of;

using namespace std::chrono_literals;
using tess::testing::Framing;
using tess::testing::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Counts exact whole-line matches, for lines that must appear a set number of times wherever they
// fall among the others.
int count_lines(const std::vector<std::string>& lines, const std::string& wanted) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), wanted));
}

class DownloadFile : public ::testing::Test {
protected:
    // The cancellation flag is process-wide, so it is cleared on both sides of each test to stop
    // one test's cancellation from reaching the next.
    void SetUp() override { tess::cancellation_flag().store(false); }
    void TearDown() override { tess::cancellation_flag().store(false); }

    struct Run {
        tess::Status status;
        std::vector<std::string> lines;
    };

    // Runs the downloader with the test's timing and collects its standard-output lines.
    Run download(const std::string& url, const std::filesystem::path& target, bool emit_progress = true) {
        ::testing::internal::CaptureStdout();
        tess::DownloadHooks hooks;
        // The hook reads the shared flag on each check, so a test can cancel before the call, from
        // another thread or from an event callback.
        hooks.cancelled = [] { return tess::cancellation_flag().load(); };
        hooks.cancelled_text = "Installation cancelled by user";
        if (emit_progress) {
            // Each chunk becomes one install-progress event carrying that chunk's byte count; the
            // result of emit is ignored.
            hooks.on_chunk = [this](std::size_t bytes) { (void)events.emit("install-progress", {{"bytes", bytes}}); };
        }
        auto status = tess::download_file(url, target, hooks);
        return {status, lines_of(::testing::internal::GetCapturedStdout())};
    }

    // Sums the bytes of every recorded event while checking that each is install-progress with a
    // nonzero count, so the total can be compared with the body length.
    std::uint64_t progress_bytes() const {
        std::uint64_t sum = 0;
        for (const auto& e : events.events()) {
            EXPECT_EQ(e.name, "install-progress");
            EXPECT_GT(e.payload.at("bytes").get<std::uint64_t>(), 0u);
            sum += e.payload.at("bytes").get<std::uint64_t>();
        }
        return sum;
    }

    // Timing override for each test; its waits() list holds the retry pauses the downloader asked
    // for, such as 2000 ms and then 4000 ms after two failed attempts.
    tess::testing::ScopedDownloadTiming timing{500ms, 2s};
    tess::testing::ScriptedServer server;
    tess::testing::TempDir dir;
    tess::testing::RecordingSink events;
};

// ---- success: every way of ending a body gives the same file and progress events -------------

class DownloadFraming : public DownloadFile, public ::testing::WithParamInterface<Framing> {};

TEST_P(DownloadFraming, WritesWholeBodyAndReportsEachChunk) {
    // Five pieces of 3000 bytes, 20 ms apart, make a 15000-byte body. Depending on the parameter,
    // it is framed by a length, by chunked encoding or by closing the connection.
    Reply reply = Reply::in_pieces(5, 3000, 20ms).with_framing(GetParam());
    server.script("/pack.mrpack", reply);
    auto target = dir / "pack.mrpack";
    auto url = server.url("/pack.mrpack");

    auto run = download(url, target);

    ASSERT_TRUE(run.status.ok()) << run.status.error();
    EXPECT_EQ(tess::testing::read_text(target), reply.body());
    EXPECT_EQ(progress_bytes(), reply.body().size());
    // A clean run prints exactly three lines in this order: the URL, the target path and the
    // completion notice.
    EXPECT_THAT(run.lines, ElementsAre("Attempting to download file from: " + url, "Target path: " + target.string(),
                                       "Download completed successfully: " + url));
    EXPECT_EQ(server.requests("/pack.mrpack"), 1);
    // No attempt failed, so no wait was recorded.
    EXPECT_TRUE(timing.waits().empty());
}

INSTANTIATE_TEST_SUITE_P(Framings, DownloadFraming,
                         ::testing::Values(Framing::length, Framing::chunked, Framing::close));

TEST_F(DownloadFile, FollowsRedirectToTheFile) {
    // The redirect's Location is a bare path, resolved against the same server so that /new is
    // fetched.
    server.script("/old", Reply::status_only(302).header("Location", "/new"));
    server.script("/new", Reply::ok("moved content"));
    auto run = download(server.url("/old"), dir / "f");
    ASSERT_TRUE(run.status.ok()) << run.status.error();
    EXPECT_EQ(tess::testing::read_text(dir / "f"), "moved content");
}

TEST_F(DownloadFile, SlowButSteadyBodyOutlastsTheStallLimit) {
    // Ten pieces 150 ms apart take well over the 500 ms stall limit in all, yet bytes keep coming.
    Reply reply = Reply::in_pieces(10, 100, 150ms);
    server.script("/slow", reply);
    auto run = download(server.url("/slow"), dir / "slow");
    ASSERT_TRUE(run.status.ok()) << run.status.error();
    EXPECT_EQ(tess::testing::read_text(dir / "slow"), reply.body());
}

TEST_F(DownloadFile, EmptyBodyCreatesEmptyFileWithoutEvents) {
    // An empty body still creates a zero-length target, and no chunk callback fires because no
    // bytes arrived.
    server.script("/empty", Reply::ok(""));
    auto run = download(server.url("/empty"), dir / "empty");
    ASSERT_TRUE(run.status.ok()) << run.status.error();
    EXPECT_TRUE(std::filesystem::exists(dir / "empty"));
    EXPECT_EQ(std::filesystem::file_size(dir / "empty"), 0u);
    EXPECT_TRUE(events.events().empty());
}

TEST_F(DownloadFile, OverwritesAnExistingFileFromTheStart) {
    // The 10000-byte file written first shows that the target is truncated, not overwritten in
    // place: only the 5 new bytes remain.
    tess::testing::write_text(dir / "f", std::string(10000, 'x'));
    server.script("/f", Reply::ok("short"));
    auto run = download(server.url("/f"), dir / "f");
    ASSERT_TRUE(run.status.ok()) << run.status.error();
    EXPECT_EQ(tess::testing::read_text(dir / "f"), "short");
}

TEST_F(DownloadFile, CreatesMissingParentFolders) {
    server.script("/f", Reply::ok("data"));
    auto target = dir / "mods/deep/f.jar";
    auto run = download(server.url("/f"), target);
    ASSERT_TRUE(run.status.ok()) << run.status.error();
    EXPECT_EQ(tess::testing::read_text(target), "data");
    // The announcement names the immediate parent folder, mods/deep, exactly once.
    EXPECT_EQ(count_lines(run.lines, "Creating parent directory: " + (dir / "mods/deep").string()), 1);
}

TEST_F(DownloadFile, SendsNoEventsWhenProgressIsOff) {
    // 64 pieces of 16384 bytes make a 1 MiB body, so many chunks pass through, yet none reach the
    // sink without the progress hook.
    Reply reply = Reply::in_pieces(64, 16384);
    server.script("/big", reply);
    auto run = download(server.url("/big"), dir / "big", /*emit_progress=*/false);
    ASSERT_TRUE(run.status.ok()) << run.status.error();
    EXPECT_EQ(std::filesystem::file_size(dir / "big"), reply.body().size());
    EXPECT_TRUE(events.events().empty());
}

// ---- retries ------------------------------------------------------------------------------------

TEST_F(DownloadFile, ThreeServerErrorsMakeThreeRequestsWithWaitsOfTwoAndFourSeconds) {
    // One reply is scripted for the path and it answers every request, so all three attempts fail
    // with 500.
    server.script("/f", Reply::status_only(500, "boom"));
    auto url = server.url("/f");
    auto run = download(url, dir / "f");

    ASSERT_FALSE(run.status.ok());
    // After the last attempt, the last failure's text is returned behind an attempt-count prefix.
    EXPECT_EQ(run.status.error(),
              "Failed to download after 3 attempts: Server returned status code: 500 Internal Server Error");
    EXPECT_EQ(server.requests("/f"), 3);
    // The wait doubles between attempts: 2000 ms before the second, 4000 ms before the third, and
    // none after the last.
    EXPECT_THAT(timing.waits(), ElementsAre(2000ms, 4000ms));
    // Status failures print a plain Download error line with no attempt number and no network
    // note, unlike the unreachable cases below.
    EXPECT_THAT(run.lines,
                ElementsAre("Attempting to download file from: " + url, "Target path: " + (dir / "f").string(),
                            "Download error: Server returned status code: 500 Internal Server Error",
                            "Retry attempt #1 for URL: " + url,
                            "Download error: Server returned status code: 500 Internal Server Error",
                            "Retry attempt #2 for URL: " + url,
                            "Download error: Server returned status code: 500 Internal Server Error"));
    // No attempt got a success status, so no file is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "f"));
}

struct StatusSequence {
    std::vector<int> statuses;
    const char* outcome;  // "" for success, else the whole failure text
    // How many requests the server must have seen when the call returns.
    int requests;
};

class DownloadStatusSequence : public DownloadFile, public ::testing::WithParamInterface<StatusSequence> {};

TEST_P(DownloadStatusSequence, RetriesUntilSuccessOrThirdFailure) {
    const auto& c = GetParam();
    std::vector<Reply> replies;
    // Replies are served in the order listed, and only a 200 carries a body, so a success can be
    // checked by the file's content.
    for (int status : c.statuses) replies.push_back(Reply::status_only(status, status == 200 ? "payload" : ""));
    server.script("/f", replies);
    auto run = download(server.url("/f"), dir / "f");
    if (std::string(c.outcome).empty()) {
        ASSERT_TRUE(run.status.ok()) << run.status.error();
        EXPECT_EQ(tess::testing::read_text(dir / "f"), "payload");
    } else {
        ASSERT_FALSE(run.status.ok());
        EXPECT_EQ(run.status.error(), c.outcome);
    }
    EXPECT_EQ(server.requests("/f"), c.requests);
}

// {503, 200} succeeds on the second request and {500, 404, 200} on the third. In {500, 404, 429,
// 200}, the 200 is never reached because three attempts are the limit. A 599 gets an
// unknown-status phrase, and a 304, though not an error code, still counts as a failed attempt.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DownloadStatusSequence,
    ::testing::Values(
        StatusSequence{{503, 200}, "", 2}, StatusSequence{{500, 404, 200}, "", 3},
        // Only the last attempt's error is named.
        StatusSequence{{500, 404, 429, 200},
                       "Failed to download after 3 attempts: Server returned status code: 429 Too Many Requests",
                       3},
        StatusSequence{
            {599}, "Failed to download after 3 attempts: Server returned status code: 599 <unknown status code>", 3},
        StatusSequence{
            {304}, "Failed to download after 3 attempts: Server returned status code: 304 Not Modified", 3}));

struct Unreachable {
    const char* label;
    // Builds the address from the number of a port that has just been closed.
    std::string (*url)(int closed_port);
    const char* sign;
};

class DownloadUnreachable : public DownloadFile, public ::testing::WithParamInterface<Unreachable> {};

TEST_P(DownloadUnreachable, RetriesAndNotesTheNetworkEachTime) {
    // A server is started and destroyed only to obtain a port number that then has no listener,
    // for the refused-connection case.
    int closed_port;
    {
        tess::testing::ScriptedServer gone;
        closed_port = gone.port();
    }
    std::string url = GetParam().url(closed_port);
    auto run = download(url, dir / "f");

    ASSERT_FALSE(run.status.ok());
    EXPECT_THAT(run.status.error(),
                StartsWith("Failed to download after 3 attempts: Error downloading file from " + url + ": "));
    EXPECT_THAT(run.status.error(), HasSubstr(GetParam().sign));
    // Each of the three attempts must print a numbered error line followed at once by the network
    // note; this pairing is what sets connection failures apart from status failures.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::string prefix =
            "Download error (attempt #" + std::to_string(attempt) + "): Error downloading file from " + url + ": ";
        auto it = std::find_if(run.lines.begin(), run.lines.end(),
                               [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        ASSERT_NE(it, run.lines.end()) << "attempt " << attempt;
        EXPECT_THAT(*it, HasSubstr(GetParam().sign));
        ASSERT_NE(it + 1, run.lines.end());
        EXPECT_EQ(*(it + 1), "Network connectivity issue detected, will retry...");
    }
    EXPECT_EQ(count_lines(run.lines, "Network connectivity issue detected, will retry..."), 3);
    // Network failures use the same doubling waits as status failures.
    EXPECT_THAT(timing.waits(), ElementsAre(2000ms, 4000ms));
}

// The .invalid domain is reserved and never resolves, so the first case fails at name lookup,
// while the second connects to the closed port. The label names each test instance.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DownloadUnreachable,
    ::testing::Values(Unreachable{"UnresolvableHost",
                                  [](int) { return std::string("http://tessarine-download-test.invalid/f.jar"); },
                                  "dns error"},
                      Unreachable{"RefusedConnection",
                                  [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "/f.jar"; },
                                  "connection"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DownloadFile, ServerSilentBeforeAnsweringTimesOutAndIsRetried) {
    // The first reply waits 3 s before answering, longer than either fixture limit, so attempt 1
    // times out; the second reply comes at once.
    server.script("/f", {Reply::ok("late").delayed(3s), Reply::ok("on time")});
    auto run = download(server.url("/f"), dir / "f");
    ASSERT_TRUE(run.status.ok()) << run.status.error();
    EXPECT_EQ(tess::testing::read_text(dir / "f"), "on time");
    EXPECT_EQ(server.requests("/f"), 2);
    auto error_line = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& l) {
        return l.rfind("Download error (attempt #1): ", 0) == 0;
    });
    ASSERT_NE(error_line, run.lines.end());
    // A wait for the answer that runs out counts as a retryable failure, and its line says timed
    // out.
    EXPECT_THAT(*error_line, HasSubstr("timed out"));
}

// ---- failures while streaming: no retry, partial file kept ---------------------------------------

class DownloadBrokenStream : public DownloadFile, public ::testing::WithParamInterface<Framing> {};

TEST_P(DownloadBrokenStream, FailsAtOnceAndLeavesThePartialFile) {
    // Four pieces of 1000 bytes, with the connection dropped after the second, so 2000 bytes reach
    // both the file and the progress events.
    Reply reply = Reply::in_pieces(4, 1000, 30ms).with_framing(GetParam()).dropped_after(2);
    server.script("/f", reply);
    auto url = server.url("/f");
    auto run = download(url, dir / "f");

    ASSERT_FALSE(run.status.ok());
    // There is no attempt-count prefix, since a failure in the body is not retried.
    EXPECT_THAT(run.status.error(), StartsWith("Error downloading file from " + url + ": "));
    EXPECT_EQ(server.requests("/f"), 1);
    EXPECT_TRUE(timing.waits().empty());
    // The partial file is kept and holds exactly the bytes received before the drop.
    EXPECT_EQ(tess::testing::read_text(dir / "f"), reply.pieces[0] + reply.pieces[1]);
    EXPECT_EQ(progress_bytes(), 2000u);
}

// A body whose end is the connection's close cannot be told from a complete one.
INSTANTIATE_TEST_SUITE_P(Framings, DownloadBrokenStream, ::testing::Values(Framing::length, Framing::chunked));

TEST_F(DownloadFile, StalledBodyFailsWithTimeoutAndIsNotRetried) {
    // The second piece comes 3 s after the first, past the stall limit, so the body stops after
    // 500 bytes. Like other mid-body failures it is not retried, and the 500 bytes stay on disk.
    Reply reply = Reply::in_pieces(2, 500, 3s);
    server.script("/f", reply);
    auto url = server.url("/f");
    auto run = download(url, dir / "f");

    ASSERT_FALSE(run.status.ok());
    EXPECT_THAT(run.status.error(), StartsWith("Error downloading file from " + url + ": "));
    EXPECT_THAT(run.status.error(), HasSubstr("timed out"));
    EXPECT_EQ(server.requests("/f"), 1);
    EXPECT_EQ(tess::testing::read_text(dir / "f"), reply.pieces[0]);
}

// ---- cancellation --------------------------------------------------------------------------------

TEST_F(DownloadFile, CancellationBeforeTheCallSendsNoRequest) {
    // The flag is set before the call, and the server then sees no request, so the flag is checked
    // before connecting; no file and no event follow.
    tess::cancellation_flag().store(true);
    server.script("/f", Reply::ok("content"));
    auto run = download(server.url("/f"), dir / "f");

    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error(), "Installation cancelled by user");
    EXPECT_EQ(server.requests("/f"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "f"));
    EXPECT_TRUE(events.events().empty());
}

// A server that keeps the request waiting (no byte yet) does not hold a cancellation back: with
// limits and an answer far away, only the cancellation can end this call.
TEST_F(DownloadFile, CancellationEndsAWaitingRequest) {
    tess::testing::ScopedDownloadTiming patient{std::chrono::minutes(10), 10s};
    server.script("/f", Reply::ok("late").delayed(std::chrono::minutes(10)));
    // The thread sets the flag 300 ms in, while the request is still waiting, and is joined before
    // the checks so its store has finished.
    std::thread canceller([] {
        std::this_thread::sleep_for(300ms);
        tess::cancellation_flag().store(true);
    });
    auto run = download(server.url("/f"), dir / "f");
    canceller.join();

    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error(), "Installation cancelled by user");
    EXPECT_EQ(server.requests("/f"), 1);
    // No byte ever arrived, so no target file was created.
    EXPECT_FALSE(std::filesystem::exists(dir / "f"));
}

TEST_F(DownloadFile, CancellationDuringTheBodyRemovesThePartialFile) {
    // The first recorded event sets the flag, so cancellation lands after exactly one chunk;
    // unlike a broken stream, the partial file is then removed.
    events.on_event = [](const tess::testing::RecordedEvent&) { tess::cancellation_flag().store(true); };
    server.script("/f", Reply::in_pieces(4, 1000, 50ms));
    auto url = server.url("/f");
    auto run = download(url, dir / "f");

    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error(), "Installation cancelled by user");
    // A single event shows that the flag is checked before the next chunk is reported.
    EXPECT_EQ(events.events().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "f"));
    EXPECT_EQ(count_lines(run.lines, "Download cancelled for: " + url), 1);
    EXPECT_EQ(server.requests("/f"), 1);
}

// ---- local file errors: never retried ---------------------------------------------------------------

TEST_F(DownloadFile, ParentThatIsAFileFailsAtFileCreation) {
    // The regular file named blocker stands where a folder is needed; it already exists, so no
    // folder is created and opening blocker/f fails with the system's error text.
    tess::testing::write_text(dir / "blocker", "x");
    server.script("/f", Reply::ok("data"));
    auto target = dir / "blocker" / "f";
    auto run = download(server.url("/f"), target);
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error(), "Error creating file at " + target.string() + ": Not a directory (os error 20)");
    // The file is opened only after the request has gone out, so this local failure comes after
    // one request and is not retried.
    EXPECT_EQ(server.requests("/f"), 1);
}

TEST_F(DownloadFile, ParentThatCannotBeCreatedFails) {
    tess::testing::write_text(dir / "blocker", "x");
    server.script("/f", Reply::ok("data"));
    // Here the parent blocker/sub is missing, so the downloader tries to create it and fails,
    // because blocker is a file.
    auto parent = dir / "blocker" / "sub";
    auto run = download(server.url("/f"), parent / "f");
    ASSERT_FALSE(run.status.ok());
    EXPECT_THAT(run.status.error(), StartsWith("Error creating directory " + parent.string() + ": "));
    EXPECT_EQ(count_lines(run.lines, "Creating parent directory: " + parent.string()), 1);
    EXPECT_EQ(server.requests("/f"), 1);
}

TEST_F(DownloadFile, FailedWriteStopsTheDownload) {
    server.script("/f", Reply::in_pieces(3, 1000));
    // Writes to /dev/full on Linux always fail with no space left, so the first chunk fails to
    // write. No event is recorded, so progress is reported only after a chunk is written.
    auto run = download(server.url("/f"), "/dev/full");
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error(), "Error writing to file at /dev/full: No space left on device (os error 28)");
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(server.requests("/f"), 1);
}

TEST_F(DownloadFile, TargetPathNotValidUnicodeIsNamedUnknown) {
    tess::testing::write_text(dir / "blocker", "x");
    server.script("/f", Reply::ok("data"));
    // The escaped byte makes the last path component invalid UTF-8, and the message then prints
    // unknown in place of the path.
    auto target = dir / "blocker" / std::string("caf\xe9");
    auto run = download(server.url("/f"), target);
    ASSERT_FALSE(run.status.ok());
    EXPECT_EQ(run.status.error(), "Error creating file at unknown: Not a directory (os error 20)");
}

}  // namespace
