/*
 * Runs many HTTP GET transfers on one thread over a libcurl multi handle. start() sets up an easy
 * handle whose header and write callbacks fill a Transfer record and call the caller's headers
 * callback once, for the final answer, and then the chunk callback for each piece of body. wait()
 * first hands out queued failures; otherwise it drives the multi handle, turns finished handles
 * into StreamResults and ends transfers that stall, polling for up to the timeout between passes.
 * get_streamed and get are blocking requests built on the same loop, which set aside other
 * transfers' results for a later wait().
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "net/download_settings.hpp"

namespace tess::http {
namespace {

using Clock = std::chrono::steady_clock;

void global_init() {
    static std::once_flag once;
    // call_once makes a single global init even when Sessions are built on several threads at
    // once.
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
        // status_text uses this, so an unlisted code such as 299 reads "299 <unknown status
        // code>".
        default: return "<unknown status code>";
    }
}

// Our own error texts, worded so that callers can recognise the kind of failure.
std::string error_text(CURLcode code, const char* detail, const std::string& url) {
    // The handle's error buffer is preferred when it holds text, and curl's generic text for the
    // code is the fallback.
    std::string reason = detail && *detail ? detail : curl_easy_strerror(code);
    // These wordings carry the phrases the downloader's network-trouble check looks for, such as
    // "dns error", "timed out" and "connection".
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "error sending request for url (" + url + "): dns error: " + reason;
        case CURLE_COULDNT_CONNECT: return "error sending request for url (" + url + "): connection error: " + reason;
        case CURLE_OPERATION_TIMEDOUT:
            return "error sending request for url (" + url + "): operation timed out: " + reason;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return "error sending request for url (" + url + "): connection closed: " + reason;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "error sending request for url (" + url + "): only http and https addresses are allowed: " + reason;
        default: return "error sending request for url (" + url + "): " + reason;
    }
}

std::string body_error_text(CURLcode code, const char* detail) {
    std::string reason = detail && *detail ? detail : curl_easy_strerror(code);
    // Only a timeout is told apart; every other failure after the answer began is called a
    // connection error.
    if (code == CURLE_OPERATION_TIMEDOUT) return "error decoding response body: operation timed out: " + reason;
    return "error decoding response body: connection error: " + reason;
}

std::string size_text(std::size_t bytes) {
    // Whole mebibytes print as MiB, so 2097152 gives "2 MiB" and 1000 gives "1000 bytes"; 0 also
    // takes the MiB form.
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Room for large chunks: fewer calls and fewer writes on a fast line.
constexpr long receive_buffer_bytes = 256 * 1024;
// Connections kept open for reuse, beyond the transfers in flight.
constexpr long kept_connections = 32;

// One request in flight.
struct Transfer {
    Session::TransferId id = 0;
    std::string url;
    CURL* handle = nullptr;
    HeadersCallback on_headers;
    ChunkCallback on_chunk;
    // Guarantees the headers callback runs at most once per transfer.
    bool headers_delivered = false;
    // Set when a caller's callback declined; ended_result then reports the transfer as stopped
    // rather than failed.
    bool stopped = false;
    bool location_seen = false;  // in the header block being read
    bool follow_redirects = true;
    // Any header or body byte counts, and from then on the transfer counts as connected for the
    // stall check.
    bool bytes_seen = false;
    long status = 0;
    std::optional<std::chrono::milliseconds> stall;
    std::optional<std::chrono::milliseconds> connect;
    Clock::time_point started = Clock::now();
    Clock::time_point last_activity = started;
    // libcurl writes its error text here; the Transfer lives in State::transfers until its handle
    // is cleaned up, so the buffer outlives the handle.
    char detail[CURL_ERROR_SIZE] = {};
};

void note_activity(Transfer& t) {
    t.bytes_seen = true;
    t.last_activity = Clock::now();
}

bool deliver_headers(Transfer& t) {
    if (t.headers_delivered) return true;
    t.headers_delivered = true;
    // The status and length are read at the moment of delivery, which is the final answer's block;
    // a length of -1 means none was announced.
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.status);
    curl_off_t length = -1;
    curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> content_length;
    if (length >= 0) content_length = static_cast<std::uint64_t>(length);
    if (t.on_headers && !t.on_headers(t.status, content_length)) {
        t.stopped = true;
        return false;
    }
    return true;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    note_activity(t);
    std::string_view line(data, size * count);
    // Each new status line clears the flag, so a Location header in an earlier block does not
    // count for this one.
    if (line.starts_with("HTTP/")) t.location_seen = false;
    if (line.size() > 9 && curl_strnequal(line.data(), "location:", 9)) t.location_seen = true;
    // The blank line ends a header block. Skip the blocks of interim (1xx) answers and of
    // redirects that the client follows: only the final answer is delivered.
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
        // Interim 1xx blocks are skipped; the final block follows them.
        if (status < 200) return size * count;
        // A 3xx with a Location is skipped because libcurl goes on to the next address. A 304, or
        // a 3xx without a Location, is delivered as the final answer.
        if (t.follow_redirects && status >= 300 && status <= 399 && status != 304 && t.location_seen) {
            return size * count;
        }
        // Returning less than the given size makes libcurl abort the transfer.
        if (!deliver_headers(t)) return 0;
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    note_activity(t);
    // Delivers the headers here too in case the blank-line path did not; when they were already
    // delivered this call does nothing.
    if (!deliver_headers(t)) return 0;
    // Called without a null check, so every transfer started needs a chunk callback.
    if (!t.on_chunk(std::string_view(data, size * count))) {
        t.stopped = true;
        return 0;
    }
    return size * count;
}

// True once the request has a connection to travel on; until then the connect limit rules.
bool connected(const Transfer& t, Clock::time_point now) {
    if (t.bytes_seen) return true;
    curl_off_t connect_time = 0, pretransfer_time = 0;
    curl_easy_getinfo(t.handle, CURLINFO_CONNECT_TIME_T, &connect_time);
    curl_easy_getinfo(t.handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_time);
    // These times are in microseconds and stay 0 until the connection stage has passed.
    if (connect_time > 0 || pretransfer_time > 0) return true;
    // A connection the client reused may report no connect time at all; once the connect limit
    // is over, a request still waiting is certainly connected.
    return t.connect && now - t.started >= *t.connect;
}

// A failed request: before the answer began, the client's text for the request; after it, for
// the body.
StreamFailure failure_of(const Transfer& t, CURLcode code) {
    // Whether the headers were delivered decides between the request wording and the body wording,
    // and tells callers whether the answer had begun.
    const bool started = t.headers_delivered;
    return StreamFailure{started ? body_error_text(code, t.detail) : error_text(code, t.detail, t.url), started};
}

StreamResult ended_result(Transfer& t, CURLcode code) {
    StreamResult result;
    // Checked before the code, because a callback that returns 0 makes libcurl report a write
    // error, which is not a network failure.
    if (t.stopped) {
        result.outcome = StreamOutcome::stopped;
        result.status = t.status;
        return result;
    }
    if (code != CURLE_OK) {
        result.failure = failure_of(t, code);
        result.failure->scheme_refused = code == CURLE_UNSUPPORTED_PROTOCOL;
        result.status = t.status;
        return result;
    }
    // Covers answers that never reached the header-delivery point; it does nothing when the
    // headers were already delivered, and it may itself set stopped.
    deliver_headers(t);  // an answer without a body
    result.status = t.status;
    if (!t.follow_redirects) {
        char* location = nullptr;
        // Only a transfer that does not follow redirects reports where the redirect pointed.
        curl_easy_getinfo(t.handle, CURLINFO_REDIRECT_URL, &location);
        if (location != nullptr) result.redirect_url = location;
    }
    result.outcome = t.stopped ? StreamOutcome::stopped : StreamOutcome::completed;
    return result;
}

}  // namespace

std::string status_text(long code) { return std::to_string(code) + " " + std::string(reason_phrase(code)); }

struct Session::State {
    Settings settings;
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::map<TransferId, std::unique_ptr<Transfer>> transfers;
    // Results from start() failures that never reached libcurl, plus those get_streamed set aside,
    // reported by the next wait().
    std::vector<Finished> ended;  // reported by the next wait()
    TransferId next_id = 1;

    void drop(Transfer& t) {
        // The handle is removed from the multi handle before it is cleaned up, the order libcurl
        // requires.
        curl_multi_remove_handle(multi, t.handle);
        curl_easy_cleanup(t.handle);
        t.handle = nullptr;
    }

    ~State() {
        // Easy handles are released before the multi and share handles they were attached to.
        for (auto& [id, t] : transfers) drop(*t);
        if (multi) curl_multi_cleanup(multi);
        if (share) curl_share_cleanup(share);
    }

    void collect(std::vector<Finished>& out) {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            // The Transfer pointer was stored with CURLOPT_PRIVATE in start().
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
            if (t == nullptr) continue;
            auto result = ended_result(*t, message->data.result);
            const TransferId id = t->id;
            drop(*t);
            // Erasing frees the Transfer, so the result is built from it first.
            transfers.erase(id);
            out.push_back({id, std::move(result)});
        }
    }

    // Ends the transfers that have received nothing for longer than their stall limit.
    void end_stalled(std::vector<Finished>& out) {
        const auto now = Clock::now();
        std::vector<TransferId> stalled;
        for (auto& [id, t] : transfers) {
            if (!t->stall) continue;
            // Until the request is connected, its activity time keeps moving forward, so the stall
            // clock starts only once it is connected; the connect limit governs the time before
            // that.
            if (!connected(*t, now)) {
                t->last_activity = now;
                continue;
            }
            // With a 30000 ms limit, a connected transfer that has seen nothing for 30 s is ended
            // here with a timeout failure.
            if (now - t->last_activity >= *t->stall) stalled.push_back(id);
        }
        for (TransferId id : stalled) {
            Transfer& t = *transfers.at(id);
            // Written into the error buffer so that failure_of uses this text instead of curl's
            // generic one.
            std::snprintf(t.detail, sizeof t.detail, "no data received for %lld ms",
                          static_cast<long long>(t.stall->count()));
            StreamResult result;
            result.failure = failure_of(t, CURLE_OPERATION_TIMEDOUT);
            result.status = t.status;
            drop(t);
            transfers.erase(id);
            out.push_back({id, std::move(result)});
        }
    }

    void advance(std::vector<Finished>& out) {
        int running = 0;
        curl_multi_perform(multi, &running);
        // Finished transfers are collected before the stall check, so a transfer that just ended
        // is not also reported as stalled.
        collect(out);
        end_stalled(out);
    }
};

namespace {

Session::Settings downloader_settings(CancelCheck cancelled) {
    // The limits are copied when the Session is built; a later replace_download_timing does not
    // change sessions that already exist.
    DownloadTiming timing = current_download_timing();
    Session::Settings settings;
    settings.cancelled = std::move(cancelled);
    settings.limits = Limits{timing.connect_limit, timing.stall_limit};
    return settings;
}

}  // namespace

Session::Session() : Session(downloader_settings(nullptr)) {}

Session::Session(CancelCheck cancelled) : Session(downloader_settings(std::move(cancelled))) {}

Session::Session(Settings settings) : state_(std::make_unique<State>()) {
    global_init();
    state_->settings = std::move(settings);
    // The multi or share handle may fail to initialise. Without a multi handle every start()
    // reports a failure; without a share handle requests still run, only without sharing.
    state_->multi = curl_multi_init();
    if (state_->multi) curl_multi_setopt(state_->multi, CURLMOPT_MAXCONNECTS, kept_connections);
    state_->share = curl_share_init();
    if (state_->share) {
        curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
}

Session::~Session() = default;

bool Session::cancelled() const { return state_->settings.cancelled && state_->settings.cancelled(); }

const Session::Settings& Session::settings() const { return state_->settings; }

Session::TransferId Session::start(const std::string& url, HeadersCallback on_headers, ChunkCallback on_chunk,
                                   const RequestOptions& options) {
    // Ids start at 1 and only grow, so an id is never reused within a Session.
    const TransferId id = state_->next_id++;
    auto transfer = std::make_unique<Transfer>();
    Transfer& t = *transfer;
    t.id = id;
    t.url = url;
    t.on_headers = std::move(on_headers);
    t.on_chunk = std::move(on_chunk);
    t.follow_redirects = options.follow_redirects;
    t.handle = state_->multi ? curl_easy_init() : nullptr;
    // The failure is queued instead of returned, so callers receive it from wait() like any other
    // ended transfer.
    if (t.handle == nullptr) {
        StreamResult result;
        result.failure = StreamFailure{"failed to create an HTTP client", false, true};
        state_->ended.push_back({id, std::move(result)});
        return id;
    }
    const Limits& limits = state_->settings.limits;
    t.stall = limits.stall;
    t.connect = limits.connect;

    CURL* h = t.handle;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Only http and https are allowed, also after redirects; any other scheme ends with
    // CURLE_UNSUPPORTED_PROTOCOL, which is reported as scheme_refused.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals, which a program running transfers on several threads
    // needs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // An empty string offers every encoding this libcurl build supports and makes it decode the
    // body.
    if (options.accept_compressed) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (options.fresh_connection) curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "tessarine-installer/0.1.0");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.detail);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, receive_buffer_bytes);
    curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
    if (state_->share) curl_easy_setopt(h, CURLOPT_SHARE, state_->share);
    // Only the connect limit is handed to libcurl; the stall limit is checked in end_stalled.
    if (limits.connect) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect->count()));

    if (curl_multi_add_handle(state_->multi, h) != CURLM_OK) {
        // The handle never joined the multi handle, so it is cleaned up directly.
        curl_easy_cleanup(h);
        StreamResult result;
        result.failure = StreamFailure{"failed to start the request", false, true};
        state_->ended.push_back({id, std::move(result)});
        return id;
    }
    state_->transfers.emplace(id, std::move(transfer));
    return id;
}

void Session::abort(TransferId id) {
    auto found = state_->transfers.find(id);
    if (found != state_->transfers.end()) {
        state_->drop(*found->second);
        state_->transfers.erase(found);
    }
    // A queued result for the id is dropped too, so an aborted transfer is never reported and no
    // callback runs for it again.
    std::erase_if(state_->ended, [id](const Finished& f) { return f.id == id; });
}

std::vector<Session::Finished> Session::wait(std::chrono::milliseconds timeout) {
    std::vector<Finished> out = std::move(state_->ended);
    state_->ended.clear();
    // Queued results are returned without touching libcurl; with no transfers the call returns at
    // once instead of waiting for the timeout.
    if (!out.empty() || state_->transfers.empty()) return out;
    // A first pass before polling reports transfers that have already ended without waiting.
    state_->advance(out);
    if (!out.empty()) return out;
    int ready = 0;
    // A negative timeout becomes 0, so the poll returns at once.
    curl_multi_poll(state_->multi, nullptr, 0, static_cast<int>(std::max<long long>(timeout.count(), 0)), &ready);
    state_->advance(out);
    return out;
}

StreamResult Session::get_streamed(const std::string& url, const HeadersCallback& on_headers,
                                   const ChunkCallback& on_chunk, const RequestOptions& options) {
    StreamResult cancelled_result;
    cancelled_result.outcome = StreamOutcome::cancelled;
    // Checked before starting and after each wait round, so a cancellation goes unnoticed for at
    // most about one poll interval.
    if (cancelled()) return cancelled_result;

    const TransferId id = start(url, on_headers, on_chunk, options);
    std::vector<Finished> others;  // transfers started elsewhere that ended meanwhile
    std::optional<StreamResult> own;
    while (!own) {
        for (auto& finished : wait(state_->settings.poll_interval)) {
            if (finished.id == id)
                own = std::move(finished.result);
            else
                others.push_back(std::move(finished));
        }
        if (!own && cancelled()) {
            abort(id);
            own = cancelled_result;
        }
    }
    // Results of other transfers that ended meanwhile are queued again, so a caller sharing this
    // Session still receives them from its next wait().
    for (auto& other : others) state_->ended.push_back(std::move(other));
    return *own;
}

Result<Response> Session::get(const std::string& url, std::size_t max_body, bool follow_redirects) {
    Response response;
    bool too_large = false;
    RequestOptions options;
    options.accept_compressed = true;
    options.follow_redirects = follow_redirects;
    auto streamed = get_streamed(
        url,
        [&](long status, std::optional<std::uint64_t>) {
            response.status = status;
            return true;
        },
        // A compressed body grows when decoded: the limit counts the decoded bytes kept.
        [&](std::string_view chunk) {
            // The decoded size counts, so a small compressed body can still go over max_body.
            if (response.body.size() + chunk.size() > max_body) {
                too_large = true;
                return false;
            }
            response.body.append(chunk);
            return true;
        },
        options);
    // Checked first, because a refused chunk also shows up as a stopped transfer.
    if (too_large) return fail("response body exceeds the limit of " + size_text(max_body));
    if (streamed.outcome == StreamOutcome::cancelled) return fail("request cancelled");
    if (streamed.failure) return fail(streamed.failure->message);
    response.status = streamed.status;
    response.redirect_url = std::move(streamed.redirect_url);
    return response;
}

}  // namespace tess::http
