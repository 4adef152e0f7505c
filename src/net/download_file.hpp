// Downloads one file over HTTP(S) straight to disk: up to three attempts with growing waits,
// a callback per written chunk, and a cancellation question asked before each chunk.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "utils/result.hpp"

namespace tess {

inline constexpr int download_attempts = 3;

// The times of a download. The defaults are the installer's; tests replace them to run fast.
struct DownloadTiming {
    // Before attempt n + 1 (n = 1, 2) the downloader waits 2^n times this unit: 2 s, then 4 s.
    std::chrono::milliseconds retry_unit{1000};
    // Limit on establishing a connection.
    std::chrono::milliseconds connect_limit{10'000};
    // A transfer that receives no byte for this long fails.
    std::chrono::milliseconds stall_limit{30'000};
    // How a wait is spent; empty means sleeping on the calling thread.
    std::function<void(std::chrono::milliseconds)> wait;
};

// The timing used when none is given. Tests may replace it for a while.
DownloadTiming current_download_timing();
void replace_download_timing(DownloadTiming timing);

// What the caller wants to hear and to say during one download.
struct DownloadHooks {
    // Asked before each received chunk is written; true stops the download.
    std::function<bool()> cancelled;
    // Called after each written chunk with its length.
    std::function<void(std::size_t)> on_chunk;
    // The failure text of a cancelled download.
    std::string cancelled_text = "Download cancelled";
};

// Fetches `url` into `target_path` (created or truncated; missing parent folders are created).
// Lines about the download go to standard output. A cancellation removes the partial file;
// any other failure after the file was created leaves it as far as it was written.
Status download_file(const std::string& url, const std::filesystem::path& target_path, const DownloadHooks& hooks);
Status download_file(const std::string& url, const std::filesystem::path& target_path, const DownloadHooks& hooks,
                     const DownloadTiming& timing);

}  // namespace tess
