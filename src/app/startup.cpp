/*
 * Prepares every run in a fixed order: logging first, then the .env file, then the built-in
 * settings lines. No failure here stops the run. A logging failure goes to standard error, and the
 * later log::info calls are still made.
 */
#include "app/startup.hpp"

#include "build_settings.hpp"
#include "platform/host_path.hpp"
#include "platform/platform.hpp"
#include "runtime/config.hpp"
#include "runtime/dotenv.hpp"
#include "runtime/logging.hpp"
#include "utils/console.hpp"
#include "utils/path_text.hpp"

namespace tess {

void run_startup() {
    auto log_file = log::setup_logging();
    if (!log_file) {
        eprintln("Failed to set up logging: " + log_file.error());
    } else {
        log::info("Logging initialized. Log file: " + path_text(*log_file));
        log::info("Tessarine Installer started");
        log::info("Version: " + std::string(build::app_version));
        log::info("Build type: " + std::string(build::build_type));
        log::info("OS: " + std::string(platform::os_family()));
    }

    // A missing or unreadable .env file is reported on standard error and in the log, and the run
    // goes on.
    if (auto loaded = load_dotenv()) {
        log::info("Successfully loaded .env file");
    } else {
        eprintln("Failed to load .env file: " + loaded.error());
        log::info("Failed to load .env file: " + loaded.error());
    }

    log::info("Starting window shell");
    // These lines are written after the .env file has been loaded.
    log::info(std::string("VITE_DISABLE_MODRINTH_API: ") + (load_config().disableModrinthApi ? "true" : "false"));
    log::info("VITE_MODRINTH_CDN_URL: " + load_config().modrinthCdnUrl);
}

}  // namespace tess
