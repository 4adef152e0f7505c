/*
 * Runs an HTTP server whose catch-all GET handler looks up the request path's scripted replies,
 * records the request, and answers with a copy of the chosen Reply. Scripts and counters live in
 * one State held by shared_ptr, which the handler and every body-writing callback capture. Every
 * access to that State goes through its mutex, except the atomic stopping flag. Replies without
 * pauses or drops are sent whole; the rest are written piece by piece through a provider chosen by
 * the reply's framing.
 */
#include "support/scripted_server.hpp"

#include <zlib.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace tess::testing {

struct ScriptedServer::State {
    mutable std::mutex mutex;
    std::map<std::string, std::vector<Reply>> scripts;
    std::map<std::string, int> counts;
    std::map<std::string, std::vector<int>> ports;
    std::set<int> all_ports;
    int total = 0;
    int in_flight = 0;
    int max_in_flight = 0;
    std::atomic<bool> stopping{false};

    // Sleeps in small steps so that stopping the server never waits for a long pause.
    bool pause(std::chrono::milliseconds length, httplib::DataSink& sink) const {
        // Polls every 5 ms and returns false as soon as the server stops or the client can no
        // longer be written to; write_pieces treats that as a dropped connection.
        auto until = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < until) {
            if (stopping || !sink.is_writable()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Writes the reply's pieces; false when the connection is to be dropped.
    bool write_pieces(const Reply& reply, httplib::DataSink& sink) const {
        for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
            // The drop comes before piece i is written. With dropped_after(2) and four pieces,
            // pieces 0 and 1 go out, then a pause, then false. With 0 nothing is written, and a
            // value at or past the piece count never drops.
            if (reply.drop_after_pieces && i == *reply.drop_after_pieces) {
                pause(reply.pause, sink);
                return false;
            }
            if (i > 0 && !pause(reply.pause, sink)) return false;
            const auto& piece = reply.pieces[i];
            if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
        }
        return true;
    }
};

namespace {

std::string gzip(const std::string& data) {
    z_stream stream{};
    // Window bits 31 (15 plus 16) ask zlib for a gzip wrapper rather than a raw or zlib stream.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Counts a request as being answered for as long as it lives.
class InFlight {
public:
    // Increments under the lock and raises the recorded maximum in the same step, so two
    // overlapping handlers register 2.
    InFlight(std::mutex& mutex, int& now, int& most) : mutex_(mutex), now_(now) {
        std::lock_guard lock(mutex_);
        most = std::max(most, ++now_);
    }
    ~InFlight() {
        std::lock_guard lock(mutex_);
        --now_;
    }

private:
    std::mutex& mutex_;
    int& now_;
};

}  // namespace

Reply Reply::ok(std::string body) {
    Reply reply;
    if (!body.empty()) reply.pieces.push_back(std::move(body));
    return reply;
}

Reply Reply::status_only(int status, std::string body) {
    Reply reply = ok(std::move(body));
    reply.status = status;
    return reply;
}

Reply Reply::json(const std::string& text) {
    Reply reply = ok(text);
    reply.headers["Content-Type"] = "application/json";
    return reply;
}

Reply Reply::in_pieces(std::size_t count, std::size_t size, std::chrono::milliseconds pause) {
    Reply reply;
    reply.pause = pause;
    for (std::size_t i = 0; i < count; ++i) {
        std::string piece(size, '\0');
        // Letters cycle with a per-piece offset of 7: piece 0 begins "abc" and piece 1 begins
        // "hij", so pieces can be told apart in a received body.
        for (std::size_t j = 0; j < size; ++j) piece[j] = static_cast<char>('a' + (i * 7 + j) % 26);
        reply.pieces.push_back(std::move(piece));
    }
    return reply;
}

std::string Reply::body() const {
    std::string whole;
    for (const auto& piece : pieces) whole += piece;
    return whole;
}

ScriptedServer::ScriptedServer() : state_(std::make_shared<State>()) {
    auto state = state_;
    // The lambda captures state by shared_ptr, not this, and the providers queued by the handler
    // do the same, keeping State alive while they run.
    server_.routes().Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
        Reply reply;
        // Constructed before the locked block because it takes the same mutex itself. It counts
        // until the handler returns, which covers the delay.
        InFlight answering(state->mutex, state->in_flight, state->max_in_flight);
        {
            std::lock_guard lock(state->mutex);
            ++state->total;
            // Ports and counts are recorded even for paths that end in 404.
            state->ports[request.path].push_back(request.remote_port);
            state->all_ports.insert(request.remote_port);
            int count = ++state->counts[request.path];
            auto found = state->scripts.find(request.path);
            if (found == state->scripts.end() || found->second.empty()) {
                response.status = 404;
                return;
            }
            const auto& replies = found->second;
            // The n-th request takes reply n-1, clamped to the last: with two replies, requests 3,
            // 4 and later all get the second. The reply is copied under the lock, so script() can
            // replace the list meanwhile.
            reply = replies[std::min<std::size_t>(static_cast<std::size_t>(count - 1), replies.size() - 1)];
        }
        auto until = std::chrono::steady_clock::now() + reply.delay;
        // The delay also ends early once the server is stopping.
        while (!state->stopping && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        response.status = reply.status;
        // Content-Type is pulled out of the header map because set_content and the providers take
        // it as a separate argument.
        std::string content_type = "application/octet-stream";
        for (const auto& [name, value] : reply.headers) {
            if (name == "Content-Type")
                content_type = value;
            else
                response.set_header(name, value);
        }
        if (reply.compress_when_asked &&
            request.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
            // The body is compressed whole into a single piece, so the announced length is the
            // compressed size.
            reply.pieces = {gzip(reply.body())};
            response.set_header("Content-Encoding", "gzip");
        }
        // Only replies with neither pause nor drop can go through set_content; anything else needs
        // a provider to pace or cut the body.
        bool plain = reply.pause.count() == 0 && !reply.drop_after_pieces;
        if (reply.framing == Framing::length && plain) {
            response.set_content(reply.body(), content_type);
            return;
        }
        auto shared = std::make_shared<Reply>(std::move(reply));
        switch (shared->framing) {
            case Framing::length:
                // Announces the length of all pieces. write_pieces writes them in one call, so a
                // later call with a non-zero offset returns false, and a drop leaves the body
                // shorter than announced.
                response.set_content_provider(
                    shared->body().size(), content_type,
                    [state, shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (offset != 0) return false;
                        return state->write_pieces(*shared, sink);
                    });
                break;
            case Framing::chunked:
                response.set_chunked_content_provider(content_type,
                                                      [state, shared](std::size_t, httplib::DataSink& sink) {
                                                          if (!state->write_pieces(*shared, sink)) return false;
                                                          // done() sends the closing empty chunk. A drop
                                                          // returns false before reaching it, so the client
                                                          // sees the stream end without that last chunk.
                                                          sink.done();
                                                          return true;
                                                      });
                break;
            case Framing::close:
                // Ending the provider with false makes the server close the connection, which
                // is how such a body ends.
                response.set_header("Connection", "close");
                response.set_content_provider(content_type, [state, shared](std::size_t, httplib::DataSink& sink) {
                    state->write_pieces(*shared, sink);
                    return false;
                });
                break;
        }
    });
    server_.start();
}

ScriptedServer::~ScriptedServer() {
    // Set first so that handlers waiting in a delay or pause return within one 5 ms step instead
    // of holding up stop().
    state_->stopping = true;
    server_.stop();
}

void ScriptedServer::script(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[path] = std::move(replies);
}

std::vector<int> ScriptedServer::ports(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->ports.find(path);
    return found == state_->ports.end() ? std::vector<int>{} : found->second;
}

std::size_t ScriptedServer::connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->all_ports.size();
}

int ScriptedServer::total_requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->total;
}

int ScriptedServer::max_in_flight() const {
    std::lock_guard lock(state_->mutex);
    return state_->max_in_flight;
}

int ScriptedServer::requests(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->counts.find(path);
    return found == state_->counts.end() ? 0 : found->second;
}

}  // namespace tess::testing
