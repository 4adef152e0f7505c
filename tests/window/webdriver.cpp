/*
 * Starts WebKitWebDriver as a child process on a local port, waits until its /status answers, and
 * finds the driver's still-running child processes by scanning /proc. A session is built against a
 * started server: it posts capabilities naming the browser program and its arguments, keeps the
 * returned session id, and sends each later GET or POST under /session/<id>. Every answer passes
 * through answer(), which unwraps its "value" or turns it into an error text. run() builds on
 * post() to execute an async script. end() and the session's destructor send a DELETE, which
 * reaches the driver only while the server object still runs it.
 */
#include "window/webdriver.hpp"

#include <httplib.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace tess::testing {

// port_ stays 0 on every failure path, so ok() is false and failure_ says why.
WebDriverServer::WebDriverServer(const ChildOptions& options) {
    auto program = find_installed("WebKitWebDriver");
    if (!program) {
        failure_ = "WebKitWebDriver is not installed (Debian package webkit2gtk-driver)";
        return;
    }
    int port = free_local_port();
    driver_ =
        std::make_unique<ChildProcess>(*program, std::vector<std::string>{"--port=" + std::to_string(port)}, options);
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(1));
    // Up to 100 tries, 100 ms apart, which is about 10 seconds plus connect waits of up to 1 s
    // each. The loop gives up early once the driver process has exited.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (auto status = client.Get("/status"); status && status->status == 200) {
            port_ = port;
            return;
        }
        if (!driver_->running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    failure_ = "WebKitWebDriver did not answer on port " + std::to_string(port);
}

std::vector<pid_t> WebDriverServer::browsers() const {
    std::vector<pid_t> found;
    if (!driver_) return found;
    std::error_code ec;
    // The error_code overload keeps an unreadable /proc from throwing; the loop then sees no
    // entries.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only entries with all-digit names are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat_file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
        // pid (comm) state ppid ...: the command may hold spaces and parentheses.
        auto close = stat.rfind(')');
        // From the last ')', the state sits at close + 2 and the parent pid follows it. In "42 (a
        // (b)) S 7 ...", the rest reads as state 'S' and parent 7. An entry too short to hold
        // both, or one that vanished before reading, is skipped.
        if (close == std::string::npos || close + 4 >= stat.size()) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // Zombies have exited but are not yet reaped, so they are not counted as running.
        if (parent == driver_->pid() && state != 'Z') found.push_back(std::stoi(name));
    }
    return found;
}

WebDriverServer::~WebDriverServer() {
    if (driver_) driver_->stop();
}

WebDriverSession::WebDriverSession(const WebDriverServer& server, const std::filesystem::path& program,
                                   const std::vector<std::string>& args)
    : client_(std::make_unique<httplib::Client>("127.0.0.1", server.port())) {
    // Creating the session starts the browser, so reads may wait up to 90 s.
    client_->set_read_timeout(std::chrono::seconds(90));
    Json capabilities = {
        {"capabilities",
         {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", program.string()}, {"args", args}}}}}}}};
    auto created = post("/session", capabilities);
    if (!created) {
        failure_ = "no WebDriver session: " + created.error();
        return;
    }
    // value() gives an empty id when the key is missing; the whole answer then goes into the
    // failure text.
    id_ = created->value("sessionId", "");
    if (id_.empty()) failure_ = "no WebDriver session: " + created->dump();
}

WebDriverSession::~WebDriverSession() { end(); }

void WebDriverSession::end() {
    // The id is cleared after the DELETE, so a later end() or the destructor sends nothing.
    if (id_.empty()) return;
    (void)client_->Delete("/session/" + id_);
    id_.clear();
}

Result<Json> WebDriverSession::answer(int status, const std::string& body) {
    auto parsed = parse_json(body);
    // A body that is not a JSON object holding "value" is reported with its status and raw text.
    if (!parsed || !parsed->is_object() || !parsed->contains("value"))
        return fail("HTTP " + std::to_string(status) + ": " + body);
    Json value = parsed->at("value");
    if (status != 200) {
        // A non-200 answer such as {"value":{"error":"no such element","message":"m"}} becomes "no
        // such element: m".
        std::string error = value.is_object() ? value.value("error", "") + ": " + value.value("message", "") : body;
        return fail(error);
    }
    return value;
}

Result<Json> WebDriverSession::get(const std::string& path) {
    // Only "/session" itself goes unprefixed; "/url" becomes "/session/<id>/url".
    std::string target = path == "/session" ? path : "/session/" + id_ + path;
    auto response = client_->Get(target);
    if (!response) return fail("no answer from WebKitWebDriver: " + httplib::to_string(response.error()));
    return answer(response->status, response->body);
}

Result<Json> WebDriverSession::post(const std::string& path, const Json& body) {
    std::string target = path == "/session" ? path : "/session/" + id_ + path;
    auto response = client_->Post(target, body.dump(), "application/json");
    if (!response) return fail("no answer from WebKitWebDriver: " + httplib::to_string(response.error()));
    return answer(response->status, response->body);
}

Result<Json> WebDriverSession::run(const std::string& body, const Json& args) {
    // The driver appends its completion callback as the last argument. The wrapper passes the
    // other arguments to the body and reports back either {value} or {thrown}, so a rejected
    // promise comes back as data rather than as a driver error.
    const std::string script =
        "const done = arguments[arguments.length - 1];\n"
        "const args = Array.prototype.slice.call(arguments, 0, arguments.length - 1);\n"
        "(async (...args) => {\n" +
        body +
        "\n})(...args).then((value) => done({ value }), "
        "(error) => done({ thrown: String(error && error.message ? error.message : error) }));";
    auto result = post("/execute/async", {{"script", script}, {"args", args}});
    if (!result) return result;
    // A "thrown" field becomes a failure carrying the script's message.
    if (result->is_object() && result->contains("thrown"))
        return fail("script threw: " + result->at("thrown").get<std::string>());
    // Any other answer shape gives null Json.
    if (!result->is_object() || !result->contains("value")) return Json();
    return result->at("value");
}

}  // namespace tess::testing
