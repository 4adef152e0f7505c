// A local HTTP server that answers each path with a scripted sequence of replies, for tests
// of downloads: status codes, bodies sent in pieces with pauses, no announced length, a
// connection dropped in the middle of the body, bodies compressed for clients that ask. It
// counts the requests per path, notes the connection (client port) of each, and how many
// requests it was answering at once.
//
//   ScriptedServer server;
//   server.script("/file", {Reply::status_only(500), Reply::ok("data")});
//   ... server.url("/file") ...
//   EXPECT_EQ(server.requests("/file"), 2);
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/local_server.hpp"

namespace tess::testing {

// How the body's end is made known.
enum class Framing {
    length,   // Content-Length header
    chunked,  // Transfer-Encoding: chunked
    close,    // neither: the server closes the connection after the body
};

struct Reply {
    int status = 200;
    // The body, in the pieces that are written one after the other; no piece means no body.
    std::vector<std::string> pieces;
    // Pause before each piece after the first (and before the drop, if any).
    std::chrono::milliseconds pause{0};
    // Wait this long before answering at all (status line and headers included).
    std::chrono::milliseconds delay{0};
    Framing framing = Framing::length;
    // Drop the connection after this many pieces; with Framing::length the announced length
    // is still that of all pieces.
    std::optional<std::size_t> drop_after_pieces;
    std::map<std::string, std::string> headers;
    // Sends the body gzip-compressed (Content-Encoding: gzip, the compressed length announced)
    // when the request's Accept-Encoding names gzip.
    bool compress_when_asked = false;

    static Reply ok(std::string body);
    static Reply status_only(int status, std::string body = "");
    static Reply json(const std::string& text);
    // `count` pieces of `size` bytes each, filled with a repeating pattern.
    static Reply in_pieces(std::size_t count, std::size_t size, std::chrono::milliseconds pause = {});

    std::string body() const;
    Reply& with_framing(Framing f) {
        framing = f;
        return *this;
    }
    Reply& dropped_after(std::size_t n) {
        drop_after_pieces = n;
        return *this;
    }
    Reply& paused(std::chrono::milliseconds p) {
        pause = p;
        return *this;
    }
    Reply& delayed(std::chrono::milliseconds d) {
        delay = d;
        return *this;
    }
    Reply& compressed_when_asked() {
        compress_when_asked = true;
        return *this;
    }
    Reply& header(std::string name, std::string value) {
        headers[std::move(name)] = std::move(value);
        return *this;
    }
};

class ScriptedServer {
public:
    // Starts listening on 127.0.0.1 at once; stops with the object.
    ScriptedServer();
    ~ScriptedServer();

    // The replies for the path (percent-decoded, no query), one per request in order; the last
    // one repeats. A path
    // without a script answers 404.
    void script(const std::string& path, std::vector<Reply> replies);
    void script(const std::string& path, Reply reply) { script(path, std::vector<Reply>{std::move(reply)}); }

    // Requests received for the path so far. Paths are matched percent-decoded and without
    // their query string.
    int requests(const std::string& path) const;
    // The client port of each request for the path, in order: one port, one connection.
    std::vector<int> ports(const std::string& path) const;
    // Connections that carried at least one request.
    std::size_t connections() const;
    // Requests received so far, all paths together.
    int total_requests() const;
    // The most requests that were being answered at the same moment (a reply's delay counts).
    int max_in_flight() const;

    std::string base_url() const { return server_.base_url(); }
    std::string url(const std::string& path) const { return server_.url(path); }
    int port() const { return server_.port(); }

private:
    struct State;
    std::shared_ptr<State> state_;
    LocalServer server_;
};

}  // namespace tess::testing
