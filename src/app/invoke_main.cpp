// tessarine-invoke: drives the back end without a window, through the installer's own command
// table, for tests, benchmarks and maintainers.
//
//   tessarine-invoke [OPTIONS] COMMAND [ARGS_JSON]
//   tessarine-invoke [OPTIONS] --script FILE
//
// Options: --events FILE, --api-base URL, --fabric-meta URL, --quilt-meta URL, --mojang-meta URL,
// --config-file PATH, --connections N (listed files downloaded at once). Exit status: 0 all
// calls succeeded, 1 one failed or an "install-done" event reported errors, 2 usage error. A
// single call also answers on its own: after whatever the command printed, the JSON result
// goes to standard output as the last line, or the failure text to standard error.
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/setting_overrides.hpp"
#include "app/startup.hpp"
#include "commands/commands.hpp"
#include "platform/file_system.hpp"
#include "utils/json.hpp"

namespace {

using tess::Json;

// Printed on standard output for --help, and on standard error after every usage error.
constexpr const char* usage_text =
    "usage: tessarine-invoke [OPTIONS] COMMAND [ARGS_JSON]\n"
    "       tessarine-invoke [OPTIONS] --script FILE\n"
    "options: --events FILE --api-base URL --fabric-meta URL --quilt-meta URL\n"
    "         --mojang-meta URL --config-file PATH --connections N\n";

// One command to run. Its delay is added to the previous call's planned start, not counted from
// when that call ended.
struct Call {
    std::string command;
    Json args = Json::object();
    long delay_ms = 0;
};

// Appends one JSON line per event and per finished call; without a file nothing is written.
class JsonLinesSink final : public tess::EventSink {
public:
    // Opened for appending, so the lines of several runs pile up in one file. Without a path the
    // stream stays closed, and write discards every line.
    explicit JsonLinesSink(std::optional<std::string> path) {
        if (path) file_.open(*path, std::ios::app | std::ios::binary);
    }
    // True when no file was asked for, or it opened; main checks this before any command runs.
    bool usable(const std::optional<std::string>& path) const { return !path || file_.is_open(); }

    tess::Status emit(std::string_view event, const Json& payload) override {
        // An installation reports its failures through "install-done"; the run counts as failed.
        if (event == "install-done" && payload.is_object()) {
            auto errors = payload.find("errors");
            // A non-object payload, or one without "errors", leaves the run's status alone.
            if (errors != payload.end() && *errors == true) failure_reported_ = true;
        }
        Json line = Json::object();
        line["event"] = event;
        line["payload"] = payload;
        write(line);
        // Always reports success, so a line that cannot be written never stops the command.
        return {};
    }
    bool failure_reported() const { return failure_reported_; }

    // Writes one line per call, holding either "result" or "error". Async calls land in the order
    // they finish, not the order they were made.
    void finished(const std::string& command, const tess::CommandResult& result) {
        Json line = Json::object();
        line["command"] = command;
        if (result)
            line["result"] = result.value();
        else
            line["error"] = result.error();
        write(line);
    }

private:
    void write(const Json& line) {
        // emit and finished are called from worker threads at the same time; the lock keeps each
        // line whole.
        std::lock_guard lock(mutex_);
        if (!file_.is_open()) return;
        // Compact, single-line JSON; the replace handler substitutes invalid UTF-8 instead of
        // throwing. Flushing after every line keeps the file complete up to the last event.
        file_ << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        file_.flush();
    }
    std::mutex mutex_;
    std::ofstream file_;
    // Atomic because workers set it while main reads it after wait_idle.
    std::atomic<bool> failure_reported_{false};
};

int usage_error(const std::string& message) {
    std::cerr << "tessarine-invoke: " << message << "\n" << usage_text;
    // Exit status 2 marks a usage error.
    return 2;
}

// Fails, with the text in error, unless the line is an object with a string "command". "args" is
// taken as it is, of any JSON type. "delay_ms" must be a non-negative integer, as in
// {"command":"x","delay_ms":500}.
std::optional<Call> read_script_line(const std::string& line, std::string& error) {
    auto parsed = tess::parse_json(line);
    if (!parsed || !parsed->is_object() || !parsed->contains("command") || !(*parsed)["command"].is_string()) {
        error = "each script line must be an object with a \"command\" text";
        return std::nullopt;
    }
    Call call;
    call.command = (*parsed)["command"].get<std::string>();
    if (parsed->contains("args")) call.args = (*parsed)["args"];
    if (parsed->contains("delay_ms")) {
        if (!(*parsed)["delay_ms"].is_number_integer() || (*parsed)["delay_ms"].get<long>() < 0) {
            error = "\"delay_ms\" must be a non-negative integer";
            return std::nullopt;
        }
        call.delay_ms = (*parsed)["delay_ms"].get<long>();
    }
    return call;
}

}  // namespace

int main(int argc, char** argv) {
    // Leaves out the program name.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> events_path, script_path;
    tess::SettingOverrides overrides;
    std::vector<std::string> positional;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Once the command has been seen, every later word is positional, "--" words included. So
        // "cmd {} --events f" gives four positional words and is refused below.
        if (!positional.empty()) {
            positional.push_back(arg);
            continue;
        }
        // The shared setting options are tried first; a word they do not claim falls through to
        // the runner's own options.
        auto read = tess::read_setting_override(args, i, overrides);
        if (read == tess::OptionRead::read) continue;
        if (read == tess::OptionRead::missing_value) return usage_error(arg + " needs a value");
        if (arg == "--events" || arg == "--script") {
            if (i + 1 >= args.size()) return usage_error(arg + " needs a value");
            (arg == "--events" ? events_path : script_path) = args[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::cout << usage_text;
            return 0;
        } else if (arg.rfind("--", 0) == 0) {
            return usage_error("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }

    std::vector<Call> calls;
    if (script_path) {
        if (!positional.empty()) return usage_error("--script takes no COMMAND");
        auto text = tess::read_file(*script_path);
        if (!text) return usage_error("cannot read " + *script_path + ": " + text.error());
        std::istringstream lines(*text);
        std::string line, error;
        while (std::getline(lines, line)) {
            // Blank lines are skipped. One bad line stops the whole script before any command has
            // run.
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            auto call = read_script_line(line, error);
            if (!call) return usage_error(error);
            calls.push_back(std::move(*call));
        }
    } else {
        if (positional.empty() || positional.size() > 2) return usage_error("expected COMMAND [ARGS_JSON]");
        Call call;
        call.command = positional[0];
        if (positional.size() == 2) {
            auto parsed = tess::parse_json(positional[1]);
            if (!parsed) return usage_error("ARGS_JSON is not JSON: " + parsed.error());
            call.args = std::move(*parsed);
        }
        calls.push_back(std::move(call));
    }

    // Applied only after every argument and script line has been checked, so a usage error changes
    // no setting.
    if (auto applied = tess::apply_setting_overrides(overrides); !applied) return usage_error(applied.error());

    JsonLinesSink sink(events_path);
    if (!sink.usable(events_path)) return usage_error("cannot open " + *events_path);

    // Comes after all checks, so a usage error exits before logging is set up.
    tess::run_startup();

    tess::CommandTable table;
    tess::register_all_commands(table);

    std::atomic<bool> any_failed{false};
    std::optional<tess::CommandResult> single_answer;
    std::mutex answer_mutex;
    auto start = std::chrono::steady_clock::now();
    // Sleeping until an absolute time keeps the time a sync command takes from shifting later
    // calls. Delays 0, 200 and 300 start calls at 0, 200 and 500 ms.
    for (auto& call : calls) {
        start += std::chrono::milliseconds(call.delay_ms);
        std::this_thread::sleep_until(start);
        std::string name = call.command;
        // The reply keeps its own copy of the name because async replies run on worker threads
        // after the loop has moved on.
        table.dispatch(name, std::move(call.args), sink, [&, name](const tess::CommandResult& result) {
            if (!result) any_failed = true;
            sink.finished(name, result);
            std::lock_guard lock(answer_mutex);
            // Keeps whichever reply came last; it is read only when there was a single call.
            single_answer = result;
        });
    }
    // The workers still use the sink and the answer variables, so they must finish before either
    // is read or destroyed.
    table.wait_idle();
    if (!script_path) {
        const auto& answer = single_answer;
        // An unknown command also ends here, as failure text on standard error.
        if (answer && answer->ok())
            std::cout << answer->value().dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
        else if (answer)
            std::cerr << answer->error() << std::endl;
    }
    // Status 1 when any call failed or an install-done event set "errors" to true.
    return any_failed || sink.failure_reported() ? 1 : 0;
}
