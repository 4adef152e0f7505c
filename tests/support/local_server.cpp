#include "support/local_server.hpp"

#include <chrono>
#include <stdexcept>

namespace tess::testing {

LocalServer::LocalServer() {
    // Clients keep their connections and may hold many at once: one worker per connection, and
    // as many requests per connection as they like.
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.set_keep_alive_max_count(100000);
}

LocalServer::~LocalServer() { stop(); }

void LocalServer::start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a local port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LocalServer::stop() {
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

std::string LocalServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace tess::testing
