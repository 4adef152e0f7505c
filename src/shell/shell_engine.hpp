// The part of the window shell that is the same on every operating system: it answers the
// page's calls (back-end commands through the command table, and the shell's own functions),
// carries events to the page, serves the embedded front end and holds the scopes. Each
// operating system's window derives from it and supplies the hooks below.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_bridge.hpp"
#include "bridge/task_pool.hpp"
#include "model/event_sink.hpp"
#include "shell/app_updater.hpp"
#include "shell/asset_store.hpp"
#include "shell/shell_settings.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

class ShellEngine : public EventSink {
public:
    // The scheme the page is served from: tessarine://localhost/index.html.
    static constexpr std::string_view asset_scheme = "tessarine";
    static constexpr std::string_view start_url = "tessarine://localhost/";
    // Whether an address is one of the shell's own pages (served from the asset scheme).
    static bool is_own_page(std::string_view uri);

    ShellEngine(const ShellSettings& settings, CommandTable& commands, AppUpdater& updater);
    ~ShellEngine() override = default;
    ShellEngine(const ShellEngine&) = delete;
    ShellEngine& operator=(const ShellEngine&) = delete;

    // Sends an event to the page, from any thread.
    Status emit(std::string_view event, const Json& payload) override;

    const ShellSettings& settings() const { return settings_; }
    // The script to run in the page before its own; `post_message` as for page_script.
    std::string page_script(std::string_view post_message) const;
    // A file of the embedded front end, for a request of the asset scheme.
    Result<Asset> serve(std::string_view path) const;
    // The Content-Security-Policy header of every served file.
    const std::string& content_policy() const { return content_policy_; }

    // A text the page posted. Runs on the interface thread.
    void receive(std::string_view message);

protected:
    // Runs the task on the interface thread; called from any thread.
    virtual void post_to_ui(std::function<void()> task) = 0;
    // The rest are called on the interface thread only.
    virtual void evaluate_script(const std::string& script) = 0;
    virtual void set_window_title(const std::string& title) = 0;
    virtual void close_window() = 0;
    // Shows the system's folder chooser; `done` gets the chosen folder, or none when cancelled.
    virtual void choose_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) = 0;

private:
    using Answer = std::function<void(Result<Json>)>;

    void call_shell(const std::string& name, const Json& args, Answer answer);
    // Runs blocking work on the shell's own workers and answers from there.
    void in_background(std::function<Result<Json>()> work, Answer answer);
    void relaunch(Answer answer);
    // Queues one item for the page; from any thread. Items sent close together travel as one
    // script, in the order they were sent.
    void send(Json item);
    void flush();

    const ShellSettings& settings_;
    CommandTable& commands_;
    AppUpdater& updater_;
    std::string key_;
    std::string content_policy_;
    TaskPool workers_;

    std::mutex outbox_mutex_;
    std::vector<Json> outbox_;
    bool flush_pending_ = false;
};

}  // namespace tess
