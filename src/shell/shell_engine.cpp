/*
 * Handles the page's posted messages on the interface thread. It checks this run's key, then sends
 * each call either to the command table ("invoke") or to call_shell's built-in functions. Every
 * answer, and every event from emit, becomes an item in an outbox guarded by a mutex. send posts
 * at most one pending flush to the interface thread, and flush turns everything queued into a
 * single delivery script. Blocking work (files, HTTP, updater) runs on the TaskPool and answers
 * from a worker thread, which send permits. Each platform window supplies post_to_ui,
 * evaluate_script and the other hooks.
 */
#include "shell/shell_engine.hpp"

#include <random>

#include "platform/host_path.hpp"
#include "platform/platform.hpp"
#include "runtime/logging.hpp"
#include "shell/content_policy.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/page_script.hpp"
#include "shell/script_files.hpp"
#include "shell/script_http.hpp"
#include "utils/ascii_case.hpp"

namespace tess {
namespace {

// Makes 32 hex digits, each taken from random_device modulo 16; it is made once per engine and
// placed into the page script.
std::string random_key() {
    std::random_device device;
    std::string key;
    constexpr std::string_view digits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) key.push_back(digits[device() % 16]);
    return key;
}

// Errors name the call and the key, e.g. "window.setTitle: missing argument `title`"; arguments
// that are not an object count as missing.
Result<std::string> text_argument(const Json& args, const std::string& call, const char* key) {
    if (!args.is_object() || !args.contains(key)) return fail(call + ": missing argument `" + key + "`");
    const Json& value = args.at(key);
    if (!value.is_string()) return fail(call + ": argument `" + key + "`: " + invalid_type_text(value, "a string"));
    return value.get<std::string>();
}

// An absolute path, or a web or mail address: what may be handed to the default application.
bool openable(const std::string& target) {
    const std::string head = ascii_lower(std::string_view(target).substr(0, 8));
    if (head.starts_with("https://") || head.starts_with("http://") || head.starts_with("mailto:")) return true;
    return path_from_text(target).is_absolute();
}

}  // namespace

ShellEngine::ShellEngine(const ShellSettings& settings, CommandTable& commands, AppUpdater& updater)
    : settings_(settings),
      commands_(commands),
      updater_(updater),
      key_(random_key()),
      content_policy_(content_security_policy(asset_scheme)) {}

std::string ShellEngine::page_script(std::string_view post_message) const {
    return tess::page_script(settings_.page, post_message, key_);
}

bool ShellEngine::is_own_page(std::string_view uri) {
    return uri.starts_with(asset_scheme) && uri.substr(asset_scheme.size()).starts_with(':');
}

Result<Asset> ShellEngine::serve(std::string_view path) const { return load_asset(embedded_front_end(), path); }

Status ShellEngine::emit(std::string_view event, const Json& payload) {
    Json item = Json::object();
    item["event"] = event;
    item["payload"] = payload;
    send(std::move(item));
    return {};
}

void ShellEngine::receive(std::string_view message) {
    auto parsed = parse_json(message);
    // Unparseable or non-object messages are dropped without an answer, since there is no id to
    // answer.
    if (!parsed || !parsed->is_object()) return;
    const Json& request = *parsed;
    auto key = request.find("key");
    auto id = request.find("id");
    auto name = request.find("call");
    // The key is checked before the id and call, so any keyless message is logged and ignored,
    // even a well-formed one.
    if (key == request.end() || *key != key_) {
        log::warn("Ignored a message to the shell without this run's key");
        return;
    }
    // A keyed message with a bad id or call is dropped silently, because the answer could not be
    // addressed.
    if (id == request.end() || !id->is_number_integer() || name == request.end() || !name->is_string()) return;
    const Json args = request.contains("args") ? request.at("args") : Json::object();

    // Each answer carries the request's id, ok, and either the value or the error text as value,
    // and goes out as one outbox item.
    Answer answer = [this, id = id->get<long long>()](Result<Json> result) {
        Json item = Json::object();
        item["id"] = id;
        item["ok"] = result.ok();
        item["value"] = result ? std::move(result.value()) : Json(result.error());
        send(std::move(item));
    };

    const std::string call = name->get<std::string>();
    if (call != "invoke") {
        call_shell(call, args, std::move(answer));
        return;
    }
    auto command = text_argument(args, "invoke", "command");
    if (!command) return answer(command.failure());
    // The command's own arguments sit nested under args.args; when they are absent, an empty
    // object is used.
    Json command_args = args.contains("args") ? args.at("args") : Json::object();
    commands_.dispatch(*command, std::move(command_args), *this,
                       [answer = std::move(answer)](const CommandResult& result) { answer(result); });
}

void ShellEngine::call_shell(const std::string& name, const Json& args, Answer answer) {
    // Names must match exactly; anything that matches none of them reaches the "unknown shell
    // function" failure at the end.
    if (name == "app.getVersion") return answer(Json(settings_.version));
    if (name == "window.setTitle") {
        auto title = text_argument(args, name, "title");
        if (!title) return answer(title.failure());
        set_window_title(*title);
        return answer(Json());
    }
    if (name == "window.close") {
        answer(Json());
        // After the answer has been queued, so that it is not lost with the window.
        return post_to_ui([this] { close_window(); });
    }
    if (name == "path.join") {
        std::vector<std::string> parts;
        if (!args.is_object() || !args.contains("parts") || !args.at("parts").is_array())
            return answer(fail("path.join: missing argument `parts`"));
        for (const auto& part : args.at("parts")) {
            if (!part.is_string()) return answer(fail("path.join: every part must be a string"));
            parts.push_back(part.get<std::string>());
        }
        return answer(Json(join_parts(parts)));
    }
    if (name == "fs.readDir" || name == "fs.readTextFile" || name == "fs.exists") {
        auto path = text_argument(args, name, "path");
        if (!path) return answer(path.failure());
        // The worker lambda captures name and path by copy because it runs later on another
        // thread; settings_ must outlive the engine's workers.
        return in_background(
            [this, name, path = *path]() -> Result<Json> {
                if (name == "fs.readDir") return read_dir(settings_.path_scope, path);
                if (name == "fs.exists") {
                    auto exists = path_exists(settings_.path_scope, path);
                    if (!exists) return exists.failure();
                    return Json(*exists);
                }
                auto text = read_text(settings_.path_scope, path);
                if (!text) return text.failure();
                return Json(std::move(*text));
            },
            std::move(answer));
    }
    if (name == "http.get") {
        auto url = text_argument(args, name, "url");
        if (!url) return answer(url.failure());
        return in_background([this, url = *url] { return http_get(settings_.url_scope, url); }, std::move(answer));
    }
    if (name == "dialog.openDirectory") {
        // The title is optional; a missing or non-string title becomes an empty one.
        std::string title = args.is_object() && args.contains("title") && args.at("title").is_string()
                                ? args.at("title").get<std::string>()
                                : std::string();
        return choose_folder(title, [answer = std::move(answer)](std::optional<std::string> folder) {
            // A cancelled chooser answers null, not a failure.
            answer(folder ? Json(*folder) : Json());
        });
    }
    if (name == "shell.open") {
        auto target = text_argument(args, name, "target");
        if (!target) return answer(target.failure());
        // The target is checked before anything is opened, so relative paths and other schemes are
        // refused.
        if (!openable(*target))
            return answer(fail("shell.open opens only an absolute path or a web or mail address: " + *target));
        auto opened = platform::open_with_default_app(path_from_text(*target));
        if (!opened) return answer(fail("Failed to open " + *target + ": " + opened.error()));
        return answer(Json());
    }
    if (name == "process.relaunch") return relaunch(std::move(answer));
    if (name == "updater.check") {
        return in_background(
            [this]() -> Result<Json> {
                auto checked = updater_.check();
                if (!checked) return checked.failure();
                return update_check_json(*checked);
            },
            std::move(answer));
    }
    if (name == "updater.install") {
        return in_background(
            [this]() -> Result<Json> {
                auto installed = updater_.install();
                if (!installed) return installed.failure();
                return Json();
            },
            std::move(answer));
    }
    answer(fail("unknown shell function " + name));
}

void ShellEngine::in_background(std::function<Result<Json>()> work, Answer answer) {
    // answer runs on the worker thread; this is allowed because send locks the outbox.
    workers_.submit([work = std::move(work), answer = std::move(answer)] { answer(work()); });
}

void ShellEngine::relaunch(Answer answer) {
    // The path taken at start: after an update, the running program's own path names the
    // replaced file, while the new program sits at the old path.
    const auto& program = settings_.relaunch_program;
    // The path is empty when running_executable could not find it at start.
    if (program.empty()) return answer(fail("Failed to relaunch: the program's own path is unknown"));
    auto started = platform::start_detached(program, settings_.relaunch_args);
    if (!started) return answer(fail("Failed to relaunch: " + started.error()));
    log::info("Relaunching the installer");
    // As with window.close, the answer is queued before the close is posted.
    answer(Json());
    post_to_ui([this] { close_window(); });
}

void ShellEngine::send(Json item) {
    std::lock_guard lock(outbox_mutex_);
    outbox_.push_back(std::move(item));
    // A flush that is already posted will pick this item up, so three answers in a row produce one
    // post and one script with the three items in order.
    if (flush_pending_) return;
    flush_pending_ = true;
    post_to_ui([this] { flush(); });
}

void ShellEngine::flush() {
    std::vector<Json> items;
    {
        std::lock_guard lock(outbox_mutex_);
        // The swap happens under the lock and the script runs outside it; clearing the flag means
        // a send made after the swap posts a new flush.
        items.swap(outbox_);
        flush_pending_ = false;
    }
    if (items.empty()) return;
    Json batch = Json::array();
    for (auto& item : items) batch.push_back(std::move(item));
    evaluate_script(delivery_script(batch));
}

}  // namespace tess
