/*
 * Implements the argument readers of CommandCall and the lookup and dispatch of CommandTable. A
 * reader that cannot read its key throws InvalidArgument, and run turns that into "invalid args
 * `key` for command `name`: reason". Any other std::exception becomes "command name failed: what".
 * dispatch finds the entry and numbers the call. It then runs a sync command inline or hands an
 * async one to the pool, and passes the result to the reply either way.
 */
#include "bridge/command_bridge.hpp"

#include <atomic>
#include <exception>

namespace tess {
namespace {

// Thrown by the argument readers; turned into the rejection text by the dispatcher.
struct InvalidArgument {
    // The argument key named in the rejection text.
    std::string key;
    std::string reason;
};

// One counter for every table in the process, and the first number it hands out is 1, so dispatch
// never gives out 0.
std::uint64_t next_call_number() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace

const Json* CommandCall::find(std::string_view key) const {
    // Arguments that are not an object, such as an array or null, read as if every key were
    // missing.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(std::string(key));
    return it == args_.end() ? nullptr : &*it;
}

// A key present with null is not a string, so it gets the wrong-type text rather than the
// missing-key text.
std::string CommandCall::text(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) {
        throw InvalidArgument{std::string(key), "command " + name_ + " missing required key " + std::string(key)};
    }
    if (!value->is_string()) throw InvalidArgument{std::string(key), invalid_type_text(*value, "a string")};
    return value->get<std::string>();
}

std::optional<std::string> CommandCall::optional_text(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) throw InvalidArgument{std::string(key), invalid_type_text(*value, "a string")};
    return value->get<std::string>();
}

std::optional<bool> CommandCall::optional_bool(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_boolean()) throw InvalidArgument{std::string(key), invalid_type_text(*value, "a boolean")};
    return value->get<bool>();
}

// A null value is returned as it is; only an absent key rejects the call.
Json CommandCall::any(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) {
        throw InvalidArgument{std::string(key), "command " + name_ + " missing required key " + std::string(key)};
    }
    return *value;
}

void CommandTable::add(std::string name, CommandKind kind, CommandFunction function) {
    // Adding a name that is already registered replaces its earlier kind and function.
    commands_.insert_or_assign(std::move(name), Entry{kind, std::move(function)});
}

// The transparent comparator std::less<> lets a string_view be looked up without building a
// std::string.
bool CommandTable::contains(std::string_view name) const { return commands_.find(name) != commands_.end(); }

CommandResult CommandTable::run(const std::string& name, const CommandFunction& function, Json args, EventSink& events,
                                std::uint64_t number) {
    CommandCall call(name, std::move(args), events, number);
    try {
        return function(call);
    } catch (const InvalidArgument& invalid) {
        return fail("invalid args `" + invalid.key + "` for command `" + name + "`: " + invalid.reason);
    } catch (const std::exception& e) {
        return fail(std::string("command ") + name + " failed: " + e.what());
    }
}

void CommandTable::dispatch(const std::string& name, Json args, EventSink& events, CommandReply reply) {
    auto it = commands_.find(name);
    if (it == commands_.end()) {
        // An unknown name is answered on the caller's thread, even by a runner that expects async
        // replies, and uses up no call number.
        reply(fail("command " + name + " not found"));
        return;
    }
    const Entry& entry = it->second;
    // Numbered here, on the caller's thread, so that the numbers follow the order of the calls
    // and not the order in which their tasks happen to start.
    const std::uint64_t number = next_call_number();
    if (entry.kind == CommandKind::sync) {
        reply(run(name, entry.function, std::move(args), events, number));
        return;
    }
    // The task takes its own copy of the function and the arguments, but the sink only by
    // reference. The sink must therefore outlive every async task, which is why the headless
    // runner calls wait_idle before its sink goes away.
    pool_.submit([name, function = entry.function, args = std::move(args), &events, number,
                  reply = std::move(reply)]() mutable { reply(run(name, function, std::move(args), events, number)); });
}

}  // namespace tess
