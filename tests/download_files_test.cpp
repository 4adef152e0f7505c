// Many files side by side over one session: overlap, kept connections, the first failure and a
// cancellation stopping everything, mirrors, fresh connections for retries, sizes and digests
// checked as the bytes arrive, and only http and https addresses.
#include "net/download_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/file_digest.hpp"
#include "support/download_timing.hpp"
#include "support/scripted_server.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tess::BatchOptions;
using tess::FileToDownload;
using tess::testing::Framing;
using tess::testing::read_text;
using tess::testing::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A TCP port on 127.0.0.1 that accepts connections and never answers, to see whether a client
// connected at all.
class SilentListener {
public:
    // Binds port 0 on loopback so the kernel picks a free port, which getsockname then reads back.
    // The socket is non-blocking so that connections() can drain the backlog without waiting.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 16);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~SilentListener() { ::close(fd_); }
    int port() const { return port_; }
    // Connections that reached the port so far.
    int connections() {
        int count = 0;
        // Accepts and closes each queued connection until accept fails, which on this non-blocking
        // socket means the backlog is empty; nothing is ever read or written.
        while (true) {
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) break;
            ::close(client);
            ++count;
        }
        return count;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class DownloadFiles : public ::testing::Test {
protected:
    // Runs one batch on a fresh session and returns the failure, or nothing on success. The chunk
    // hook adds up bytes and calls, then runs on_chunk, which tests set in order to cancel. Every
    // test writes through part files in largest-first order and varies only the connection and
    // thread counts.
    std::optional<tess::BatchFailure> download(const std::vector<FileToDownload>& files, std::size_t connections,
                                               std::function<bool()> cancelled = nullptr, std::size_t threads = 1) {
        tess::http::Session session;
        tess::DownloadHooks hooks;
        hooks.cancelled = std::move(cancelled);
        hooks.cancelled_text = "Installation cancelled by user";
        hooks.on_chunk = [this](std::size_t bytes) {
            received += bytes;
            ++chunks;
            if (on_chunk) on_chunk();
        };
        BatchOptions options;
        options.connections = connections;
        options.threads = threads;
        options.through_part_file = true;
        options.largest_first = true;
        ::testing::internal::CaptureStdout();
        // Passing current_download_timing lets the fixture's override apply to the batch.
        auto failed = tess::download_files(session, files, hooks, tess::current_download_timing(), options);
        printed = ::testing::internal::GetCapturedStdout();
        return failed;
    }

    // Paths without :// are turned into addresses on the scripted server, and full addresses pass
    // through unchanged, so other schemes can be listed. When bytes are given, their size and
    // sha512 become the file's expected values.
    FileToDownload file(const std::string& name, std::vector<std::string> paths,
                        std::optional<std::string> bytes = {}) {
        FileToDownload f;
        for (const auto& path : paths)
            f.urls.push_back(path.find("://") == std::string::npos ? server.url(path) : path);
        f.target = dir / name;
        if (bytes) {
            f.size = bytes->size();
            f.digest = tess::ExpectedDigest{"sha512", tess::digest_hex(*bytes, "sha512")};
        }
        return f;
    }

    // No file, finished or not, is left of these names.
    void expect_nothing_of(const std::vector<std::string>& names) {
        // Checks both the final name and name.part, since the downloads go through part files.
        for (const auto& name : names) {
            EXPECT_FALSE(fs::exists(dir / name)) << name;
            EXPECT_FALSE(fs::exists(dir / (name + ".part"))) << name;
        }
    }

    tess::testing::ScopedDownloadTiming timing{2s, 2s};
    tess::testing::ScriptedServer server;
    tess::testing::TempDir dir;
    std::atomic<std::uint64_t> received{0};
    std::atomic<int> chunks{0};
    std::function<void()> on_chunk;
    std::string printed;
};

// Two threads share the connections out, each with a client of its own.
TEST_F(DownloadFiles, RunSideBySideOverKeptConnections) {
    std::vector<FileToDownload> files;
    std::uint64_t total = 0;
    // Twelve files of 4 × (5000 + i) bytes, each answered after 100 ms so that transfers overlap.
    for (int i = 0; i < 12; ++i) {
        std::string bytes = Reply::in_pieces(4, 5000 + i).body();
        server.script("/f" + std::to_string(i), Reply::ok(bytes).delayed(100ms));
        files.push_back(file("f" + std::to_string(i), {"/f" + std::to_string(i)}, bytes));
        total += bytes.size();
    }
    // Four connections are shared by two threads. At least two requests must be in flight at once
    // and never more than four, and no more than four connections are opened for twelve files.
    ASSERT_FALSE(download(files, 4, nullptr, 2));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(read_text(dir / ("f" + std::to_string(i))), Reply::in_pieces(4, 5000 + i).body());
    EXPECT_GE(server.max_in_flight(), 2);
    EXPECT_LE(server.max_in_flight(), 4);
    EXPECT_EQ(server.total_requests(), 12);
    EXPECT_LE(server.connections(), 4u);
    // The chunks of all files, interleaved, add up to what was received.
    EXPECT_EQ(received.load(), total);
    // More chunks than files means bodies arrive in several pieces each.
    EXPECT_GT(chunks.load(), 12);
}

TEST_F(DownloadFiles, TheFirstFailureEndsTheRunWithItsOwnTextAndStopsTheOthers) {
    // The other files would take minutes: only being stopped ends them.
    for (const char* name : {"/slow1", "/slow2", "/slow3"}) server.script(name, Reply::in_pieces(3000, 100, 100ms));
    server.script("/bad", Reply::status_only(404));
    std::vector<FileToDownload> files = {file("slow1", {"/slow1"}), file("slow2", {"/slow2"}), file("bad", {"/bad"}),
                                         file("slow3", {"/slow3"})};
    auto failed = download(files, 4, nullptr, 2);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->cancelled);
    // index is the failing file's position in the input list (bad is third, so 2).
    EXPECT_EQ(failed->index, 2u);
    EXPECT_EQ(failed->message, "Failed to download after 3 attempts: Server returned status code: 404 Not Found");
    // The stopped files and the failed one leave neither a final file nor a .part file.
    expect_nothing_of({"slow1", "slow2", "slow3", "bad"});
}

TEST_F(DownloadFiles, ACancellationStopsEveryTransfer) {
    for (const char* name : {"/a", "/b", "/c"}) server.script(name, Reply::in_pieces(3000, 100, 100ms));
    std::atomic<bool> cancel{false};
    // The first chunk from any file sets the flag, so all three transfers must stop mid-body.
    on_chunk = [&] { cancel = true; };
    auto failed = download(
        {file("a", {"/a"}), file("b", {"/b"}), file("c", {"/c"})}, 3, [&] { return cancel.load(); }, 2);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->cancelled);
    EXPECT_EQ(failed->message, "Installation cancelled by user");
    expect_nothing_of({"a", "b", "c"});
}

TEST_F(DownloadFiles, FurtherAddressesAreTriedWhenTheFirstFails) {
    server.script("/down", Reply::status_only(503));
    server.script("/mirror", Reply::ok("from the mirror"));
    // /down answers 503 to three requests before the mirror is asked once; the mirror's own size
    // and digest are listed, so the check passes.
    ASSERT_FALSE(download({file("f", {"/down", "/mirror"}, std::string("from the mirror"))}, 1));
    EXPECT_EQ(read_text(dir / "f"), "from the mirror");
    EXPECT_EQ(server.requests("/down"), 3);
    EXPECT_EQ(server.requests("/mirror"), 1);

    // When every address fails, the text is that of the last one.
    server.script("/gone", Reply::status_only(404));
    // /down fails with 503 and then /gone with 404, and the message is the one from /gone.
    auto failed = download({file("g", {"/down", "/gone"})}, 1);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, "Failed to download after 3 attempts: Server returned status code: 404 Not Found");
}

TEST_F(DownloadFiles, ARetryOpensAFreshConnection) {
    // ports records the client port of each request, which identifies the connection the request
    // came over.
    server.script("/flaky", {Reply::status_only(500, "try again"), Reply::ok("second time")});
    server.script("/next", Reply::ok("next"));
    ASSERT_FALSE(download({file("flaky", {"/flaky"}), file("next", {"/next"})}, 1));
    auto flaky = server.ports("/flaky");
    auto next = server.ports("/next");
    ASSERT_EQ(flaky.size(), 2u);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_NE(flaky[0], flaky[1]) << "the retry came over the connection of the failed attempt";
    // Otherwise connections are kept: the next file comes over one already open.
    EXPECT_THAT(flaky, ::testing::Contains(next[0]));
}

// ---- sizes and digests, checked as the bytes arrive --------------------------------------------------

struct Mismatch {
    const char* label;
    Reply reply;
    // The size given in the file list, which may differ from the body.
    std::uint64_t listed_size;
    // When set, the digest is computed over the body plus one extra byte, so it cannot match.
    bool wrong_digest;
    const char* failure;  // after "Error downloading file from <url>: ", or whole when it starts with "sha"
};

class DownloadFilesMismatch : public DownloadFiles, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(DownloadFilesMismatch, FailsAndLeavesNothing) {
    const auto& c = GetParam();
    server.script("/f", c.reply);
    FileToDownload f = file("f", {"/f"});
    f.size = c.listed_size;
    std::string body = c.reply.body();
    f.digest = tess::ExpectedDigest{"sha512", tess::digest_hex(c.wrong_digest ? body + "!" : body, "sha512")};
    auto failed = download({f}, 1);
    ASSERT_TRUE(failed);
    std::string expected = c.failure;
    if (!expected.starts_with("sha")) expected = "Error downloading file from " + server.url("/f") + ": " + expected;
    EXPECT_THAT(failed->message, StartsWith(expected));
    // No mismatch is retried: the server sees one request.
    EXPECT_EQ(server.requests("/f"), 1);
    expect_nothing_of({"f"});
}

// MoreThanListed is 100 pieces of 50000 bytes against a listed 50000, and LessThanListed ends at
// 5000 of 100000 when the connection closes. AnnouncedLengthDiffers compares the server's
// announced 5000 with 4000. DigestDiffers matches in size and fails only on the sha512.
INSTANTIATE_TEST_SUITE_P(Cases, DownloadFilesMismatch,
                         ::testing::Values(
                             // 5 MB without a length for a file listed at 50 KB: stopped at the first byte too many.
                             Mismatch{"MoreThanListed", Reply::in_pieces(100, 50000).with_framing(Framing::close),
                                      50000, false, "received more than the expected 50000 bytes"},
                             Mismatch{"LessThanListed", Reply::in_pieces(5, 1000).with_framing(Framing::close), 100000,
                                      false, "received 5000 of the expected 100000 bytes"},
                             Mismatch{"AnnouncedLengthDiffers", Reply::in_pieces(5, 1000), 4000, false,
                                      "the server announced 5000 bytes where 4000 were expected"},
                             Mismatch{"DigestDiffers", Reply::in_pieces(5, 1000), 5000, true,
                                      "sha512 mismatch: expected "}),
                         [](const auto& info) { return std::string(info.param.label); });

// A server that compresses when asked is not asked: the file arrives as it is listed.
TEST_F(DownloadFiles, FilesAreAskedForAsTheyAre) {
    // 300000 identical bytes would compress heavily, so the byte count received equals the raw
    // size only if no compression was requested.
    std::string bytes(300000, 'c');
    server.script("/c", Reply::ok(bytes).compressed_when_asked());
    ASSERT_FALSE(download({file("c", {"/c"}, bytes)}, 1));
    EXPECT_EQ(read_text(dir / "c"), bytes);
    EXPECT_EQ(received.load(), bytes.size());
}

// ---- only http and https ------------------------------------------------------------------------------

TEST_F(DownloadFiles, AddressesOfOtherSchemesAreNeverFollowed) {
    tess::testing::write_text(dir / "secret.txt", "the player's secret");
    SilentListener listener;
    const std::string at = "127.0.0.1:" + std::to_string(listener.port());
    // Two http addresses redirect to other schemes, one to the listener's port and one to a local
    // file.
    server.script("/to-ftp", Reply::status_only(302).header("Location", "ftp://" + at + "/x"));
    server.script("/to-file", Reply::status_only(302).header("Location", "file://" + (dir / "secret.txt").string()));
    const std::vector<std::string> addresses = {"file://" + (dir / "secret.txt").string(),
                                                "gopher://" + at + "/x",
                                                "dict://" + at + "/x",
                                                "ftp://" + at + "/x",
                                                "scp://" + at + "/x",
                                                server.url("/to-ftp"),
                                                server.url("/to-file")};
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::string name = "copy" + std::to_string(i);
        auto failed = download({file(name, {addresses[i]})}, 1);
        ASSERT_TRUE(failed) << addresses[i];
        EXPECT_THAT(failed->message, HasSubstr("only http and https addresses are allowed")) << addresses[i];
        // The message carries the per-address prefix, not the after-3-attempts one, so a refused
        // scheme is not retried.
        EXPECT_THAT(failed->message, StartsWith("Error downloading file from " + addresses[i] + ": "))
            << "asking again cannot help";
        expect_nothing_of({name});
    }
    // Zero connections shows that none of the refused addresses reached the listener, the ftp
    // redirect included.
    EXPECT_EQ(listener.connections(), 0);
}

}  // namespace
