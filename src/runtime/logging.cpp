/*
 * Opens one log file per run under a logs folder and routes the error, warn, info and debug
 * helpers to it through a single spdlog logger held in an atomic pointer. setup_logging picks the
 * base folder, and setup_logging_in claims an unused file name by creating the file exclusively.
 * It then builds a file sink with a UTC "HH:MM:SS [LEVEL] message" pattern and publishes the
 * logger once. Until that succeeds, and whenever it fails, write finds no logger and drops each
 * record.
 */
#include "runtime/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <system_error>

#include "platform/file_system.hpp"
#include "platform/platform.hpp"
#include "utils/path_text.hpp"

namespace tess::log {
namespace {

// Null until setup_logging_in publishes a logger; nothing here deletes a published logger, so
// writers use it without owning it.
std::atomic<spdlog::logger*> installed{nullptr};

// Starts within one second that get a log file of their own; more is not a person clicking.
constexpr unsigned max_runs_in_one_second = 100;

// Writes the level the way the log viewer shows it: ERROR, WARN, INFO.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
public:
    // Fills in the custom "%*" flag of the pattern set in setup_logging_in.
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name;
        switch (msg.level) {
            case spdlog::level::err: name = "ERROR"; break;
            case spdlog::level::warn: name = "WARN"; break;
            case spdlog::level::info: name = "INFO"; break;
            case spdlog::level::debug: name = "DEBUG"; break;
            default: name = "TRACE"; break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog asks for a copy of each custom flag when it copies a formatter; the flag has no
    // state, so a new instance is enough.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

void write(spdlog::level::level_enum level, std::string_view message) {
    // The acquire load pairs with the compare_exchange that publishes the logger, so a writer that
    // sees the pointer also sees the finished setup.
    if (auto* logger = installed.load(std::memory_order_acquire)) {
        logger->log(level, spdlog::string_view_t(message.data(), message.size()));
    }
}

}  // namespace

std::string log_file_name(const std::tm& local_time) { return log_file_name(local_time, 1); }

std::string log_file_name(const std::tm& local_time, unsigned run_in_second) {
    char stamp[64];
    // For 09:05:03 on the given day the stamp ends "_09-05-03"; run 1 adds nothing after it, and
    // run 3 adds "_3".
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local_time);
    std::string name = std::string("tessarine_installer_") + stamp;
    if (run_in_second > 1) {
        name += '_';
        name += std::to_string(run_in_second);
    }
    name += ".log";
    return name;
}

Result<std::filesystem::path> setup_logging() {
    std::filesystem::path base;
    // The working directory is used only when the app data folder is unavailable.
    if (auto roaming = platform::roaming_app_data_dir()) {
        base = *roaming;
    } else {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (ec) return fail(ec.message());
        base = cwd;
    }
    return setup_logging_in(base);
}

Result<std::filesystem::path> setup_logging_in(const std::filesystem::path& base) {
    const auto folder = base / "logs";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message());

    // This is only an early exit; the compare_exchange below settles a race between two setups.
    if (installed.load() != nullptr) return fail("a logger is already installed");
    const std::tm local = platform::local_time(std::time(nullptr));
    // Each run claims a file of its own: a second start within the same second must not
    // truncate the first run's log, which that run is still writing.
    std::filesystem::path file;
    // Example: when the run-1 name and "_2" already exist, create_new_file reports both as not
    // created and the "_3" name is taken.
    for (unsigned run = 1; file.empty(); ++run) {
        // After 100 names in the same second are taken, it gives up with the EEXIST text instead
        // of looping on.
        if (run > max_runs_in_one_second) return fail(os_error_text(EEXIST));
        const auto candidate = folder / log_file_name(local, run);
        auto created = platform::create_new_file(candidate);
        // Any other creation error stops the search at once.
        if (!created) return created.failure();
        if (*created) file = candidate;
    }
    try {
        // truncate=false: the file was just created empty, and the sink appends to it.
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), /*truncate=*/false);
        // The lines use UTC while the file name uses local time; the second argument is the line
        // ending.
        auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
        formatter->add_flag<UpperLevelFlag>('*').set_pattern("%H:%M:%S [%*] %v");
        sink->set_formatter(std::move(formatter));
        auto* logger = new spdlog::logger("app", std::move(sink));
        logger->set_level(spdlog::level::info);
        // Flushing after every record keeps the file complete up to the last line if the process
        // ends abruptly.
        logger->flush_on(spdlog::level::trace);
        spdlog::logger* expected = nullptr;
        // If another thread published a logger first, this one is deleted and the file it created
        // stays empty.
        if (!installed.compare_exchange_strong(expected, logger)) {
            delete logger;
            return fail("a logger is already installed");
        }
    } catch (const spdlog::spdlog_ex& e) {
        return fail(e.what());
    }
    return file;
}

void error(std::string_view message) { write(spdlog::level::err, message); }
void warn(std::string_view message) { write(spdlog::level::warn, message); }
void info(std::string_view message) { write(spdlog::level::info, message); }
void debug(std::string_view message) { write(spdlog::level::debug, message); }

}  // namespace tess::log
