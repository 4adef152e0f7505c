// HTTP requests on libcurl's multi interface. A Session is the client of one run: its
// connections are kept alive and reused from one request to the next, several requests may be
// in flight at once, every request is bounded in time, and a waiting request ends soon after
// the session's cancellation question answers true. Only http and https addresses are
// followed, redirects included. TLS goes through the system's certificate store.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/cancel_check.hpp"
#include "utils/result.hpp"

namespace tess::http {

// "404 Not Found"; an unregistered code gives "599 <unknown status code>".
std::string status_text(long code);

inline bool is_success(long status) { return status >= 200 && status <= 299; }

// The most a JSON answer may hold: 16 MiB.
inline constexpr std::size_t json_body_limit = 16u * 1024 * 1024;

struct Limits {
    // Limit on establishing the connection (name lookup included); none when unset.
    std::optional<std::chrono::milliseconds> connect;
    // Once connected, a request during which no byte (header or body) arrives for this long
    // fails with a "timed out" text. A slow but moving transfer is never cut off.
    std::optional<std::chrono::milliseconds> stall;
};

struct RequestOptions {
    // Opens a new connection for this request instead of reusing a kept one (retries).
    bool fresh_connection = false;
    // Lets the server compress the body, which the client then decodes (small JSON answers).
    // Without it the body is asked for as it is, so that its length is that of the file.
    bool accept_compressed = false;
    // Follows redirects (within http and https). Without it a redirect answer is delivered as
    // it is, with the address it points to, so that the caller can judge each hop.
    bool follow_redirects = true;
};

struct Response {
    long status = 0;
    std::string body;
    // A redirect answer that was not followed: the absolute address it points to.
    std::string redirect_url;
};

// Called once the status line and headers of the final answer are in; `content_length` is
// absent when the server did not announce one. Return false to stop the transfer.
using HeadersCallback = std::function<bool(long status, std::optional<std::uint64_t> content_length)>;
// Called for each chunk of the body as the client delivers it. Return false to stop.
using ChunkCallback = std::function<bool(std::string_view chunk)>;

enum class StreamOutcome {
    completed,  // the body was read to its end
    stopped,    // a callback asked to stop
    cancelled,  // the session's cancellation question answered true while the request waited
};

// A failure before the response arrives and a failure while the body is read both carry the
// client's error text; `response_started` tells them apart.
struct StreamFailure {
    std::string message;
    bool response_started = false;
    // The client itself could not be built; nothing was sent.
    bool client_unavailable = false;
    // The address (or a redirect) names a scheme other than http and https: nothing was sent,
    // and asking again would not change that.
    bool scheme_refused = false;
};

struct StreamResult {
    std::optional<StreamFailure> failure;
    StreamOutcome outcome = StreamOutcome::completed;
    long status = 0;
    // A redirect answer that was not followed: the absolute address it points to.
    std::string redirect_url;
};

class Session {
public:
    struct Settings {
        // Asked at least every `poll_interval` while a blocking request waits.
        CancelCheck cancelled;
        // Applied to every request of the session.
        Limits limits;
        std::chrono::milliseconds poll_interval{100};
    };

    // Never cancelled, with the downloader's limits (current_download_timing).
    Session();
    // Cancelled by `cancelled`, with the downloader's limits.
    explicit Session(CancelCheck cancelled);
    explicit Session(Settings settings);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool cancelled() const;
    const Settings& settings() const;

    // One GET whose body is handed over chunk by chunk, never held whole. Blocks until the
    // transfer ends or the cancellation question answers true (then nothing more is read).
    StreamResult get_streamed(const std::string& url, const HeadersCallback& on_headers, const ChunkCallback& on_chunk,
                              const RequestOptions& options = {});

    // One GET with the whole body in memory, for JSON answers; the body may come compressed.
    // Fails with the client's error text when no complete answer arrives, with "request
    // cancelled" when the cancellation question ended the wait (callers use their own text),
    // and with a text naming the limit when the body holds more than `max_body` bytes.
    Result<Response> get(const std::string& url, std::size_t max_body = json_body_limit, bool follow_redirects = true);

    // Transfers that run side by side. start() hands the request to the client; wait() moves
    // every started transfer on and gives back those that ended. Callbacks run inside wait().
    using TransferId = std::uint64_t;
    struct Finished {
        TransferId id;
        StreamResult result;
    };
    TransferId start(const std::string& url, HeadersCallback on_headers, ChunkCallback on_chunk,
                     const RequestOptions& options = {});
    // Drops a started transfer without reporting it; its connection is closed.
    void abort(TransferId id);
    // Waits at most `timeout` for the transfers to move, then reports the ended ones.
    std::vector<Finished> wait(std::chrono::milliseconds timeout);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tess::http
