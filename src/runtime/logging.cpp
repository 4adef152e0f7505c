#include "runtime/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <system_error>

#include "platform/platform.hpp"
#include "utils/path_text.hpp"

namespace tess::log {
namespace {

std::atomic<spdlog::logger*> installed{nullptr};

// Writes the level the way the log viewer shows it: ERROR, WARN, INFO.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
public:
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
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

void write(spdlog::level::level_enum level, std::string_view message) {
    if (auto* logger = installed.load(std::memory_order_acquire)) {
        logger->log(level, spdlog::string_view_t(message.data(), message.size()));
    }
}

}  // namespace

std::string log_file_name(const std::tm& local_time) {
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local_time);
    return std::string("tessarine_installer_") + stamp + ".log";
}

Result<std::filesystem::path> setup_logging() {
    std::filesystem::path base;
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

    const std::tm local = platform::local_time(std::time(nullptr));
    const auto file = folder / log_file_name(local);

    if (installed.load() != nullptr) return fail("a logger is already installed");
    try {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), /*truncate=*/true);
        auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
        formatter->add_flag<UpperLevelFlag>('*').set_pattern("%H:%M:%S [%*] %v");
        sink->set_formatter(std::move(formatter));
        auto* logger = new spdlog::logger("app", std::move(sink));
        logger->set_level(spdlog::level::info);
        logger->flush_on(spdlog::level::trace);
        spdlog::logger* expected = nullptr;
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
