// WebKitWebDriver, started by the test on a free local port, and one session of it that drives
// the installer's window through the W3C WebDriver protocol.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "utils/json.hpp"
#include "window/child_process.hpp"

namespace httplib {
class Client;
}

namespace tess::testing {

class WebDriverServer {
public:
    // Starts WebKitWebDriver with the environment that every browser it starts inherits; check
    // ok() (the driver may be missing).
    WebDriverServer(const ChildOptions& options);
    ~WebDriverServer();

    bool ok() const { return port_ != 0; }
    const std::string& failure() const { return failure_; }
    int port() const { return port_; }
    // The programs the driver started that still run (the browsers of its sessions).
    std::vector<pid_t> browsers() const;

private:
    std::unique_ptr<ChildProcess> driver_;
    int port_ = 0;
    std::string failure_;
};

class WebDriverSession {
public:
    // Starts the program as the session's browser, with these arguments.
    WebDriverSession(const WebDriverServer& server, const std::filesystem::path& program,
                     const std::vector<std::string>& args);
    ~WebDriverSession();

    bool ok() const { return !id_.empty(); }
    const std::string& failure() const { return failure_; }

    // The command's "value", or the WebDriver error's text.
    Result<Json> get(const std::string& path);
    Result<Json> post(const std::string& path, const Json& body);
    // Runs the body as an async function; its return value (awaited) is the result.
    Result<Json> run(const std::string& body, const Json& args = Json::array());
    // Ends the session (the driver closes the window). Errors are ignored: the window may be gone.
    void end();

private:
    Result<Json> answer(int status, const std::string& body);

    std::unique_ptr<httplib::Client> client_;
    std::string id_;
    std::string failure_;
};

}  // namespace tess::testing
