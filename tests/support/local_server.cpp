#include "support/local_server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace tess::testing {
namespace {

// The server library listens with a queue of 5 pending connections. A client that opens eight
// at once while the machine is busy finds the queue full, and the kernel makes the eighth wait
// a second before it tries again. Widens the queue of this process's socket listening on `port`.
void widen_listen_queue(int port) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return;
    while (const struct dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2) continue;
        int listening = 0;
        socklen_t size = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) continue;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        if (address.sin_family == AF_INET && ntohs(address.sin_port) == port) ::listen(fd, 256);
    }
    ::closedir(fds);
}

}  // namespace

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
    widen_listen_queue(port_);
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
