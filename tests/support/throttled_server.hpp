// A plain HTTP/1.1 server on 127.0.0.1 for benchmarks, that behaves like a distant one: it can
// wait before every answer, cap the rate of each connection, and charge a delay for every new
// connection (as a handshake would). Connections are kept alive; one thread serves each. It
// serves fixed bodies by path and counts connections and requests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tess::testing {

struct Throttle {
    std::chrono::milliseconds answer_delay{0};      // before each answer's first byte
    std::uint64_t bytes_per_second = 0;             // for each connection; 0 means no cap
    std::chrono::milliseconds connection_delay{0};  // once, before a new connection's first answer
};

class ThrottledServer {
public:
    explicit ThrottledServer(Throttle throttle);
    ~ThrottledServer();
    ThrottledServer(const ThrottledServer&) = delete;
    ThrottledServer& operator=(const ThrottledServer&) = delete;

    // Serves `body` at `path` (no query). Call before start().
    void serve(const std::string& path, std::shared_ptr<const std::string> body,
               std::string content_type = "application/octet-stream");

    void start();
    void stop();

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::size_t connections() const { return connections_.load(); }
    std::size_t requests() const { return requests_.load(); }

private:
    struct Resource {
        std::shared_ptr<const std::string> body;
        std::string content_type;
    };

    void accept_loop();
    void serve_connection(int client);
    void close_client(int client);

    Throttle throttle_;
    std::map<std::string, Resource> resources_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    std::atomic<std::size_t> requests_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> clients_;
};

}  // namespace tess::testing
