// The command table: named commands with their argument readers, run on the caller's thread
// (sync) or as tasks on worker threads (async). The bridge does not know how results and
// events travel: the window and the headless runner each hand in an event sink and a reply.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/task_pool.hpp"
#include "model/event_sink.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

// One call of a command: its name, its arguments object and the sink that reaches all windows.
// The argument readers stop the call with the bridge's rejection text when an argument cannot
// be read; the command's own work has not started then.
class CommandCall {
public:
    CommandCall(std::string name, Json args, EventSink& events, std::uint64_t number = 0)
        : name_(std::move(name)), args_(std::move(args)), events_(events), number_(number) {}

    const std::string& name() const { return name_; }
    EventSink& events() const { return events_; }
    // The call's place in the order in which the process received its calls (counted from 1
    // across every command table), fixed when the call is dispatched; 0 for a call made
    // without a table.
    std::uint64_t number() const { return number_; }

    // A JSON string; a missing key or null rejects the call.
    std::string text(std::string_view key) const;
    // A JSON string; missing or null gives none.
    std::optional<std::string> optional_text(std::string_view key) const;
    // true or false; missing or null gives none.
    std::optional<bool> optional_bool(std::string_view key) const;
    // Any JSON value, null included; a missing key rejects the call.
    Json any(std::string_view key) const;

private:
    const Json* find(std::string_view key) const;

    std::string name_;
    Json args_;
    EventSink& events_;
    std::uint64_t number_;
};

using CommandResult = Result<Json>;
using CommandFunction = std::function<CommandResult(CommandCall&)>;
using CommandReply = std::function<void(const CommandResult&)>;

enum class CommandKind { sync, async };

class CommandTable {
public:
    void add(std::string name, CommandKind kind, CommandFunction function);
    bool contains(std::string_view name) const;

    // Finds the command by its exact name and runs it. A sync command runs on the calling
    // thread and has replied when dispatch returns; an async command runs on a worker thread
    // and dispatch returns at once. The reply gets the JSON result or the failure text.
    void dispatch(const std::string& name, Json args, EventSink& events, CommandReply reply);

    // Waits until every async call started so far has replied.
    void wait_idle() { pool_.wait_idle(); }

private:
    struct Entry {
        CommandKind kind;
        CommandFunction function;
    };
    static CommandResult run(const std::string& name, const CommandFunction& function, Json args, EventSink& events,
                             std::uint64_t number);

    std::map<std::string, Entry, std::less<>> commands_;
    TaskPool pool_;
};

}  // namespace tess
