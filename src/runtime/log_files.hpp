// Finding the newest log file in the log folder, for the log viewer.
#pragma once

#include <filesystem>
#include <string_view>

#include "utils/result.hpp"

namespace tess {

// True when the file name has the extension "log": the part after the last dot, compared
// exactly; a name that begins with its only dot (".log") has none.
bool has_log_extension(std::string_view file_name);

// The entry of <folder> with a "log" extension modified last (unreadable times count as
// 1970-01-01; equal times keep listing order). Failures: "Logs directory does not exist",
// "Failed to read logs directory: <reason>", "No log files found".
Result<std::filesystem::path> newest_log_in(const std::filesystem::path& folder);

// newest_log_in of <roaming application data>/logs; "Failed to get app data directory" first.
Result<std::filesystem::path> select_newest_log();

}  // namespace tess
