/*
 * Picks the most recently modified "log" file in a folder. It lists the folder, keeps the names
 * that pass has_log_extension, and sorts the candidates newest first by modification time.
 */
#include "runtime/log_files.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "platform/platform.hpp"
#include "utils/path_text.hpp"

namespace tess {

bool has_log_extension(std::string_view name) {
    if (name == "..") return false;
    auto dot = name.rfind('.');
    // A dot at position 0 marks a hidden name, not an extension. ".log" is rejected and "a.log"
    // accepted, while "a.LOG" is rejected because the comparison is exact.
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "log";
}

Result<std::filesystem::path> newest_log_in(const std::filesystem::path& folder) {
    if (!attributes_readable(folder)) return fail("Logs directory does not exist");
    auto listing = platform::list_directory(folder);
    if (!listing) return fail("Failed to read logs directory: " + listing.error());

    struct Candidate {
        std::filesystem::path path;
        std::filesystem::file_time_type modified;
    };
    std::vector<Candidate> logs;
    for (const auto& entry : *listing) {
        // An entry that could not be read is passed over; the others still count.
        if (entry.error) continue;
        if (!has_log_extension(path_text(entry.path.filename()))) continue;
        std::error_code time_error;
        auto modified = std::filesystem::last_write_time(entry.path, time_error);
        if (time_error)
            modified = std::filesystem::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
        logs.push_back({entry.path, modified});
    }
    if (logs.empty()) return fail("No log files found");
    // A stable sort with strict greater-than keeps listing order among equal times, so the first
    // listed of the newest files wins.
    std::stable_sort(logs.begin(), logs.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
    return logs.front().path;
}

Result<std::filesystem::path> select_newest_log() {
    auto roaming = platform::roaming_app_data_dir();
    if (!roaming) return fail("Failed to get app data directory");
    return newest_log_in(*roaming / "logs");
}

}  // namespace tess
