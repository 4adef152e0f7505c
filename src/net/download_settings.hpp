// The settings every download of the back end shares: its time limits, the waits between
// attempts, and how many files are fetched at once. The defaults are the installer's; the
// headless runner and the tests may replace them for a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace tess {

inline constexpr int download_attempts = 3;

struct DownloadTiming {
    // Before attempt n + 1 (n = 1, 2) the downloader waits 2^n times this unit: 2 s, then 4 s.
    std::chrono::milliseconds retry_unit{1000};
    // Limit on establishing a connection.
    std::chrono::milliseconds connect_limit{10'000};
    // A request that receives no byte for this long fails.
    std::chrono::milliseconds stall_limit{30'000};
    // How a wait between attempts is spent; empty means the wait really passes. When set, it is
    // called with the length of the wait and the next attempt may start at once.
    std::function<void(std::chrono::milliseconds)> wait;
};

// The timing used when none is given.
DownloadTiming current_download_timing();
void replace_download_timing(DownloadTiming timing);

// How many files a batch of downloads keeps in flight: the build setting
// TESSARINE_DOWNLOAD_CONNECTIONS unless replaced (at least 1).
std::size_t download_connections();
void replace_download_connections(std::size_t connections);

}  // namespace tess
