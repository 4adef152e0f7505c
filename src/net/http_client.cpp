#include "net/http_client.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace tess::http {
namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view reason_phrase(long code) {
    switch (code) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Handle = std::unique_ptr<CURL, CurlDeleter>;

// Our own error texts, worded so that callers can recognise the kind of failure.
std::string error_text(CURLcode code, const char* detail, const std::string& url) {
    std::string reason = detail && *detail ? detail : curl_easy_strerror(code);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "error sending request for url (" + url + "): dns error: " + reason;
        case CURLE_COULDNT_CONNECT: return "error sending request for url (" + url + "): connection error: " + reason;
        case CURLE_OPERATION_TIMEDOUT:
            return "error sending request for url (" + url + "): operation timed out: " + reason;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return "error sending request for url (" + url + "): connection closed: " + reason;
        default: return "error sending request for url (" + url + "): " + reason;
    }
}

std::string body_error_text(CURLcode code, const char* detail) {
    std::string reason = detail && *detail ? detail : curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT) return "error decoding response body: operation timed out: " + reason;
    return "error decoding response body: connection error: " + reason;
}

struct Transfer {
    const HeadersCallback* on_headers = nullptr;
    const ChunkCallback* on_chunk = nullptr;
    CURL* handle = nullptr;
    bool headers_delivered = false;
    bool stopped = false;
    bool location_seen = false;  // in the header block being read
    bool follow_redirects = true;
    long status = 0;
    // Stall watch: the time of the last byte received (or of connecting), and the verdict.
    std::optional<std::chrono::milliseconds> stall;
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    bool stalled = false;
};

void note_activity(Transfer& t) { t.last_activity = std::chrono::steady_clock::now(); }

bool deliver_headers(Transfer& t) {
    if (t.headers_delivered) return true;
    t.headers_delivered = true;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.status);
    curl_off_t length = -1;
    curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> content_length;
    if (length >= 0) content_length = static_cast<std::uint64_t>(length);
    if (t.on_headers && !(*t.on_headers)(t.status, content_length)) {
        t.stopped = true;
        return false;
    }
    return true;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    note_activity(t);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) t.location_seen = false;
    if (line.size() > 9 && curl_strnequal(line.data(), "location:", 9)) t.location_seen = true;
    // The blank line ends a header block. Skip the blocks of interim (1xx) answers and of
    // redirects that the client follows: only the final answer is delivered.
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) return size * count;
        if (t.follow_redirects && status >= 300 && status <= 399 && status != 304 && t.location_seen)
            return size * count;
        if (!deliver_headers(t)) return 0;
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    note_activity(t);
    if (!deliver_headers(t)) return 0;
    if (!(*t.on_chunk)(std::string_view(data, size * count))) {
        t.stopped = true;
        return 0;
    }
    return size * count;
}

// Called by the client about once a second, and whenever data moves.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    auto now = std::chrono::steady_clock::now();
    curl_off_t connect_time = 0;
    curl_easy_getinfo(t.handle, CURLINFO_CONNECT_TIME_T, &connect_time);
    if (connect_time == 0) {
        // Still connecting: that has a limit of its own.
        t.last_activity = now;
        return 0;
    }
    if (now - t.last_activity >= *t.stall) {
        t.stalled = true;
        return 1;
    }
    return 0;
}

void apply_limits(CURL* handle, Transfer& transfer, const Limits& limits) {
    if (limits.connect) curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect->count()));
    if (limits.stall) {
        transfer.stall = limits.stall;
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    }
}

// Room for large chunks: fewer calls and fewer writes on a fast line.
constexpr long receive_buffer_bytes = 256 * 1024;

}  // namespace

std::string status_text(long code) { return std::to_string(code) + " " + std::string(reason_phrase(code)); }

namespace {

StreamResult perform(const std::string& url, const HeadersCallback& on_headers, const ChunkCallback& on_chunk,
                     const Limits& limits, bool follow_redirects, std::string* redirect_url) {
    global_init();
    StreamResult result;
    Handle handle(curl_easy_init());
    if (!handle) {
        result.failure = StreamFailure{"failed to create an HTTP client", false, true};
        return result;
    }
    Transfer transfer;
    transfer.on_headers = &on_headers;
    transfer.on_chunk = &on_chunk;
    transfer.handle = handle.get();
    transfer.follow_redirects = follow_redirects;
    char detail[CURL_ERROR_SIZE] = {};

    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, follow_redirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "tessarine-installer/0.1.0");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, receive_buffer_bytes);
    apply_limits(h, transfer, limits);

    CURLcode code = curl_easy_perform(h);
    if (transfer.stopped) {
        result.outcome = StreamOutcome::stopped;
        result.status = transfer.status;
        return result;
    }
    if (code != CURLE_OK) {
        if (transfer.stalled) {
            code = CURLE_OPERATION_TIMEDOUT;
            std::snprintf(detail, sizeof detail, "no data received for %lld ms",
                          static_cast<long long>(transfer.stall->count()));
        }
        bool started = transfer.headers_delivered;
        result.failure =
            StreamFailure{started ? body_error_text(code, detail) : error_text(code, detail, url), started};
        result.status = transfer.status;
        return result;
    }
    deliver_headers(transfer);  // a response without a body
    result.status = transfer.status;
    result.outcome = transfer.stopped ? StreamOutcome::stopped : StreamOutcome::completed;
    if (redirect_url != nullptr) {
        char* target = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
        if (target != nullptr) *redirect_url = target;
    }
    return result;
}

Result<Response> get_whole(const std::string& url, const Limits& limits, bool follow_redirects) {
    Response response;
    auto streamed = perform(
        url,
        [&](long status, std::optional<std::uint64_t>) {
            response.status = status;
            return true;
        },
        [&](std::string_view chunk) {
            response.body.append(chunk);
            return true;
        },
        limits, follow_redirects, follow_redirects ? nullptr : &response.redirect_url);
    if (streamed.failure) return fail(streamed.failure->message);
    response.status = streamed.status;
    return response;
}

}  // namespace

StreamResult get_streamed(const std::string& url, const HeadersCallback& on_headers, const ChunkCallback& on_chunk,
                          const Limits& limits) {
    return perform(url, on_headers, on_chunk, limits, true, nullptr);
}

Result<Response> get(const std::string& url, const Limits& limits) { return get_whole(url, limits, true); }

Result<Response> get_without_redirects(const std::string& url, const Limits& limits) {
    return get_whole(url, limits, false);
}

}  // namespace tess::http
