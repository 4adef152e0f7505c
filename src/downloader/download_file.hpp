// Downloads one file over HTTP(S) straight to disk: up to three attempts with growing waits,
// progress events per written chunk, and the installation's cancellation flag honoured.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "main/event_sink.hpp"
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

// The timing used by the four-argument download_file. Tests may replace it for a while.
DownloadTiming current_download_timing();
void replace_download_timing(DownloadTiming timing);

// Fetches `url` into `target_path` (created or truncated; missing parent folders are created).
// With `emit_progress`, each written chunk sends "install-progress" {"bytes": chunk length}.
// Lines about the download go to standard output. A cancellation removes the partial file;
// any other failure after the file was created leaves it as far as it was written.
Status download_file(const std::string& url, const std::filesystem::path& target_path, EventSink& events,
                     bool emit_progress);
Status download_file(const std::string& url, const std::filesystem::path& target_path, EventSink& events,
                     bool emit_progress, const DownloadTiming& timing);

}  // namespace tess
