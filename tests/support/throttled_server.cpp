/*
 * Serves fixed bodies over raw sockets with a hand-written HTTP/1.1 loop. start() binds a loopback
 * listener and spawns an accept thread, which in turn spawns one worker thread per connection.
 * Workers read request heads, sleep as the Throttle says, and write headers and paced bodies until
 * the client closes or asks to. stop() unwinds in order: listener, acceptor, open client sockets,
 * then workers. Workers read the resource map without a lock, so serve() must come before start().
 */
#include "support/throttled_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tess::testing {
namespace {

using Clock = std::chrono::steady_clock;

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

ThrottledServer::ThrottledServer(Throttle throttle) : throttle_(throttle) {}

ThrottledServer::~ThrottledServer() { stop(); }

void ThrottledServer::serve(const std::string& path, std::shared_ptr<const std::string> body,
                            std::string content_type) {
    resources_[path] = Resource{std::move(body), std::move(content_type)};
}

void ThrottledServer::start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed address leaves port 0, so the kernel picks a free port, which getsockname reads
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 128) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

void ThrottledServer::stop() {
    // exchange makes the body run once, whether stop() is called directly or from the destructor.
    if (stopping_.exchange(true)) return;
    // shutdown wakes the acceptor's poll. The listener is closed only after the acceptor is
    // joined, so the acceptor never uses a closed descriptor.
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    if (listener_ >= 0) ::close(listener_);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // Shutting down client sockets makes blocked recv calls return 0, so workers leave their
        // loops.
        for (int client : clients_) ::shutdown(client, SHUT_RDWR);
        workers = std::move(workers_);
    }
    // Joined outside the lock because exiting workers call close_client, which takes the same
    // mutex.
    for (auto& worker : workers) worker.join();
}

void ThrottledServer::accept_loop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) continue;
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        int yes = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        ++connections_;
        std::lock_guard lock(mutex_);
        clients_.push_back(client);
        workers_.emplace_back([this, client] { serve_connection(client); });
    }
}

void ThrottledServer::serve_connection(int client) {
    bool first = true;
    std::string pending;
    char buffer[16384];
    while (!stopping_) {
        // One request head.
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                close_client(client);
                return;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        std::string head = pending.substr(0, end);
        pending.erase(0, end + 4);
        ++requests_;
        std::string request_line = head.substr(0, head.find("\r\n"));
        std::string method = request_line.substr(0, request_line.find(' '));
        // For "GET /a?x=1 HTTP/1.1" this yields method "GET", and after the next two cuts, path
        // "/a".
        std::string path = request_line.substr(method.size() + 1);
        path = path.substr(0, path.find(' '));
        path = path.substr(0, path.find('?'));
        bool close_after = lower(head).find("\r\nconnection: close") != std::string::npos;

        // The connection delay applies only before a connection's first answer; the answer delay
        // applies before each one.
        if (first && throttle_.connection_delay.count() > 0) std::this_thread::sleep_for(throttle_.connection_delay);
        first = false;
        if (throttle_.answer_delay.count() > 0) std::this_thread::sleep_for(throttle_.answer_delay);

        auto found = resources_.find(path);
        std::string status = found == resources_.end() ? "404 Not Found" : "200 OK";
        static const std::string not_found = "not found";
        const std::string& body = found == resources_.end() ? not_found : *found->second.body;
        std::string headers = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nContent-Type: " +
                              (found == resources_.end() ? std::string("text/plain") : found->second.content_type) +
                              "\r\n" + (close_after ? "Connection: close\r\n" : "Connection: keep-alive\r\n") + "\r\n";
        if (!send_all(client, headers.data(), headers.size())) break;
        // HEAD gets the same headers, including the full Content-Length, but no body.
        if (method != "HEAD") {
            // The body in pieces, each sent no sooner than the rate allows.
            const std::size_t piece = throttle_.bytes_per_second ? 16384 : 1 << 20;
            const auto started = Clock::now();
            bool sent_all = true;
            for (std::size_t at = 0; at < body.size(); at += piece) {
                if (throttle_.bytes_per_second) {
                    // Each piece is due at its offset divided by the rate, measured from the start
                    // of the body, so oversleeping does not accumulate. At 32768 bytes per second,
                    // the piece at offset 16384 is due 0.5 s in.
                    auto due = started + std::chrono::microseconds(at * 1'000'000 / throttle_.bytes_per_second);
                    std::this_thread::sleep_until(due);
                }
                if (stopping_ || !send_all(client, body.data() + at, std::min(piece, body.size() - at))) {
                    sent_all = false;
                    break;
                }
            }
            if (!sent_all) break;
        }
        if (close_after) break;
    }
    close_client(client);
}

void ThrottledServer::close_client(int client) {
    // Removing the descriptor under the lock before closing it keeps stop() from shutting down a
    // number the system may already have reused.
    std::lock_guard lock(mutex_);
    std::erase(clients_, client);
    ::close(client);
}

}  // namespace tess::testing
