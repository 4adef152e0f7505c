// HTTP requests on libcurl. Each request uses a client (curl handle) of its own, so nothing is
// reused between requests; TLS goes through the system's certificate store.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace tess::http {

// "404 Not Found"; an unregistered code gives "599 <unknown status code>".
std::string status_text(long code);

inline bool is_success(long status) { return status >= 200 && status <= 299; }

struct Limits {
    // Limit on establishing the connection (name lookup included); none when unset.
    std::optional<std::chrono::milliseconds> connect;
    // Once connected, a request during which no byte (header or body) arrives for this long
    // fails with a "timed out" text. A slow but moving transfer is never cut off.
    std::optional<std::chrono::milliseconds> stall;
};

struct Response {
    long status = 0;
    std::string body;
    // get_without_redirects only: for a redirect answer, the absolute address it points to.
    std::string redirect_url;
};

// One GET with the whole body in memory (for small JSON answers). Fails with the client's
// error text when no response arrives.
Result<Response> get(const std::string& url, const Limits& limits = {});
// The same, but a redirect answer is returned as it is instead of being followed, so that the
// caller can judge each address before it is requested.
Result<Response> get_without_redirects(const std::string& url, const Limits& limits = {});

// Called once the status line and headers are in; `content_length` is absent when the server
// did not announce one. Return false to stop the transfer before any body is read.
using HeadersCallback = std::function<bool(long status, std::optional<std::uint64_t> content_length)>;
// Called for each chunk of the body as the client delivers it. Return false to stop.
using ChunkCallback = std::function<bool(std::string_view chunk)>;

enum class StreamOutcome {
    completed,  // the body was read to its end
    stopped,    // a callback asked to stop
};

// One GET whose body is handed over chunk by chunk, never held whole. A failure before the
// response arrives and a failure while the body is read both carry the client's error text;
// `response_started` tells them apart.
struct StreamFailure {
    std::string message;
    bool response_started = false;
    // The client itself could not be built; nothing was sent.
    bool client_unavailable = false;
};
struct StreamResult {
    std::optional<StreamFailure> failure;
    StreamOutcome outcome = StreamOutcome::completed;
    long status = 0;
};
StreamResult get_streamed(const std::string& url, const HeadersCallback& on_headers, const ChunkCallback& on_chunk,
                          const Limits& limits = {});

}  // namespace tess::http
