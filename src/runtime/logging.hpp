// The run's log: one file per start, lines "HH:MM:SS [LEVEL] message" in UTC.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace tess::log {

// Creates <roaming app data>/logs/tessarine_installer_<local time>.log (falling back to the
// working directory as base) and routes every later record there. A file of that name is never
// truncated: a second start within the same second writes tessarine_installer_<local time>_2.log,
// a third _3, and so on. Fails when the folder or
// file cannot be created or a log is already installed; records are then dropped silently.
Result<std::filesystem::path> setup_logging();

// Same, with the base folder given (used by setup_logging and by tests).
Result<std::filesystem::path> setup_logging_in(const std::filesystem::path& base);

// File name of a log started at the given local time: tessarine_installer_%Y-%m-%d_%H-%M-%S.log
std::string log_file_name(const std::tm& local_time);
// The same for the n-th start within that second: "_<n>" before ".log" from the second on.
std::string log_file_name(const std::tm& local_time, unsigned run_in_second);

void error(std::string_view message);
void warn(std::string_view message);
void info(std::string_view message);
// Below the file's level: never written.
void debug(std::string_view message);

}  // namespace tess::log
