/*
 * Drives ShellEngine through a fake window. The test passes JSON messages to receive, and the
 * engine answers by posting tasks to the interface thread, which evaluate delivery scripts on the
 * page. Each message carries the per-run key found in page_script, plus an id, a call name and
 * args. An "invoke" call goes to the CommandTable; any other name goes to a built-in shell
 * function such as window title, directory listing within the path scope, dialogs, opening targets
 * or the updater. Answers {id, ok, value} and events {event, payload} travel batched, and a
 * worker's events arrive before its answer.
 */
#include "shell/shell_engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <regex>
#include <thread>

#include "shell/no_app_update.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using tess::Json;

// A window without a window: tasks for the interface thread wait in a queue that the test runs,
// and every script meant for the page is kept.
class FakeWindow final : public tess::ShellEngine {
public:
    using ShellEngine::ShellEngine;

    // Pulls the hex key out of the page script's "const key = ...;" line, and returns an empty
    // string if no such line is found.
    std::string key() const {
        std::smatch match;
        std::string script = page_script("post");
        if (!std::regex_search(script, match, std::regex("const key = \"([0-9a-f]+)\";"))) return "";
        return match[1];
    }

    // Runs the queued interface tasks until `count` items reached the page, waiting for tasks
    // posted by other threads; returns the items.
    std::vector<Json> delivered(std::size_t count) {
        // Each wait lasts at most 50 ms, so the ten-second deadline is checked often. If the items
        // never come, fewer than count are returned.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (items_.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                // The lock is dropped before task() runs, because a task may post further tasks,
                // and posting locks the same mutex.
                ready_.wait_for(lock, 50ms, [&] { return !tasks_.empty(); });
                if (tasks_.empty()) continue;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
        return items_;
    }

    std::vector<std::string> scripts;
    std::string title;
    int closed = 0;

protected:
    // Only queues the task. Nothing reaches the page until delivered runs the queue, so receive
    // returns before any answer is delivered.
    void post_to_ui(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ready_.notify_all();
    }
    // Each script must be the guarded deliver call around a JSON array. The last two characters
    // are cut off before parsing, and every array element is kept as a delivered item.
    void evaluate_script(const std::string& script) override {
        scripts.push_back(script);
        const std::string prefix = "window.__TESSARINE_HOST__ && window.__TESSARINE_HOST__.deliver(";
        ASSERT_EQ(script.rfind(prefix, 0), 0u) << script;
        for (auto& item : Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2))) {
            items_.push_back(item);
        }
    }
    void set_window_title(const std::string& value) override { title = value; }
    void close_window() override { ++closed; }
    // Answers as if the dialog had been dismissed, so dialog.openDirectory returns null.
    void choose_folder(const std::string&, std::function<void(std::optional<std::string>)> done) override {
        done(std::nullopt);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::vector<Json> items_;
};

class ShellEngineTest : public ::testing::Test {
protected:
    // Paths are allowed only under HOME, which maps to the temporary folder. "echo" answers with
    // its text argument, and "slow_with_event" emits one progress event before answering true.
    ShellEngineTest() {
        settings.version = "0.1.0";
        settings.path_scope = tess::PathScope({"$HOME/*"}, {{"HOME", dir.path()}});
        commands.add("echo", tess::CommandKind::sync,
                     [](tess::CommandCall& call) -> tess::CommandResult { return Json(call.text("text")); });
        commands.add("slow_with_event", tess::CommandKind::async, [](tess::CommandCall& call) -> tess::CommandResult {
            (void)call.events().emit("install-progress", {{"bytes", 5}});
            return Json(true);
        });
    }

    // Each message is built with the window's current key, so the engine accepts it.
    std::string message(long id, const std::string& call, const Json& args) {
        return Json({{"key", window.key()}, {"id", id}, {"call", call}, {"args", args}}).dump();
    }

    tess::testing::TempDir dir;
    tess::ShellSettings settings;
    tess::CommandTable commands;
    tess::NoAppUpdate updater{"0.1.0"};
    FakeWindow window{settings, commands, updater};
};

TEST_F(ShellEngineTest, AnswersACommandCallWithItsResultOrItsFailureText) {
    // Covers a success, an unknown command (names are case-sensitive), and a call with no args.
    // All three answers must arrive together in a single script.
    window.receive(message(1, "invoke", {{"command", "echo"}, {"args", {{"text", "hola"}}}}));
    window.receive(message(2, "invoke", {{"command", "Echo"}, {"args", Json::object()}}));
    window.receive(message(3, "invoke", {{"command", "echo"}}));
    auto items = window.delivered(3);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], Json({{"id", 1}, {"ok", true}, {"value", "hola"}}));
    EXPECT_EQ(items[1], Json({{"id", 2}, {"ok", false}, {"value", "command Echo not found"}}));
    EXPECT_EQ(items[2]["value"], "invalid args `text` for command `echo`: command echo missing required key text");
    EXPECT_EQ(window.scripts.size(), 1u) << "answers sent together travel as one script";
}

TEST_F(ShellEngineTest, EventsOfAWorkerReachThePageBeforeTheCommandsAnswer) {
    window.receive(message(7, "invoke", {{"command", "slow_with_event"}}));
    // Two items are expected: the event from the worker, then the answer to call 7.
    auto items = window.delivered(2);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], Json({{"event", "install-progress"}, {"payload", {{"bytes", 5}}}}));
    EXPECT_EQ(items[1], Json({{"id", 7}, {"ok", true}, {"value", true}}));
}

TEST_F(ShellEngineTest, IgnoresMessagesWithoutThisRunsKey) {
    // Four messages are dropped without any answer: a wrong key, no key, text that is not JSON,
    // and JSON that is not an object. The forged window.close must never run.
    for (const std::string& text :
         {Json({{"key", "0123"}, {"id", 1}, {"call", "window.close"}}).dump(),
          Json({{"id", 1}, {"call", "window.close"}}).dump(), std::string("not json"), std::string("[1,2]")}) {
        window.receive(text);
    }
    window.receive(message(2, "app.getVersion", Json::object()));
    auto items = window.delivered(1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], Json({{"id", 2}, {"ok", true}, {"value", "0.1.0"}}));
    EXPECT_EQ(window.closed, 0);
}

TEST_F(ShellEngineTest, ShellFunctionsNeverReachTheCommandTable) {
    // A command name sent directly, not through invoke, is treated as an unknown shell function.
    window.receive(message(1, "echo", {{"text", "x"}}));
    window.receive(message(2, "window.setTitle", {{"title", "Instalador Modpack - Tessarine [v0.1.0]"}}));
    window.receive(message(3, "window.setTitle", {{"title", 5}}));
    window.receive(message(4, "fs.readDir", {{"path", "/etc"}}));
    window.receive(message(5, "dialog.openDirectory", {{"title", "Selecciona la carpeta de instalación"}}));
    window.receive(message(6, "shell.open", {{"target", "--help"}}));
    window.receive(message(7, "updater.install", Json::object()));
    auto items = window.delivered(7);
    ASSERT_EQ(items.size(), 7u);
    std::map<long, Json> by_id;
    // Answers to different calls may arrive in any order, so the checks look them up by id.
    for (const auto& item : items) by_id[item["id"].get<long>()] = item;
    EXPECT_EQ(by_id[1], Json({{"id", 1}, {"ok", false}, {"value", "unknown shell function echo"}}));
    EXPECT_EQ(by_id[2]["ok"], true);
    EXPECT_EQ(window.title, "Instalador Modpack - Tessarine [v0.1.0]");
    EXPECT_EQ(by_id[3]["value"], "window.setTitle: argument `title`: invalid type: integer `5`, expected a string");
    // /etc lies outside the HOME scope.
    EXPECT_EQ(by_id[4]["value"], "path not allowed on the configured scope: /etc");
    EXPECT_EQ(by_id[5], Json({{"id", 5}, {"ok", true}, {"value", nullptr}}));
    // An argument that looks like a flag is refused, because it is neither an absolute path nor a
    // web or mail address.
    EXPECT_EQ(by_id[6]["value"], "shell.open opens only an absolute path or a web or mail address: --help");
    EXPECT_EQ(by_id[7]["value"], "No update available");
}

TEST_F(ShellEngineTest, ThePageScriptCarriesTheStartValuesAndTheKey) {
    // The last field ends with U+2028, which must reach the script escaped.
    settings.page = {"http://127.0.0.1:9/v2", "tSsRn8pk", "0.1.0", "https://discord.gg/x\u2028"};
    std::string script = window.page_script("window.webkit.messageHandlers.tessarine.postMessage");
    EXPECT_THAT(script, ::testing::HasSubstr(R"("apiBase":"http://127.0.0.1:9/v2")"));
    EXPECT_THAT(script, ::testing::HasSubstr(R"("projectId":"tSsRn8pk")"));
    EXPECT_THAT(script, ::testing::HasSubstr("window.webkit.messageHandlers.tessarine.postMessage(text)"));
    EXPECT_THAT(script, ::testing::HasSubstr("\\u2028")) << "a line separator must not end a script line";
    // The key is 32 hex characters.
    EXPECT_EQ(window.key().size(), 32u);
}

}  // namespace
