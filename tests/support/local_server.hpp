// An HTTP server on 127.0.0.1 with a free port, started by a test and stopped with it.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace tess::testing {

class LocalServer {
public:
    LocalServer();
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Register handlers on it before calling start().
    httplib::Server& routes() { return server_; }
    void start();
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string base_url() const;
    std::string url(const std::string& path) const { return base_url() + path; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace tess::testing
