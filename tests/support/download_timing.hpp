// Replaces the downloader's timing for one test: waits between attempts are recorded instead
// of slept, and the limits can be shortened. The old timing comes back afterwards.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "net/download_file.hpp"

namespace tess::testing {

class ScopedDownloadTiming {
public:
    explicit ScopedDownloadTiming(std::chrono::milliseconds stall_limit = std::chrono::seconds(30),
                                  std::chrono::milliseconds connect_limit = std::chrono::seconds(10))
        : previous_(current_download_timing()) {
        DownloadTiming timing;
        timing.stall_limit = stall_limit;
        timing.connect_limit = connect_limit;
        timing.wait = [this](std::chrono::milliseconds pause) {
            std::lock_guard lock(mutex_);
            waits_.push_back(pause);
        };
        replace_download_timing(std::move(timing));
    }
    ~ScopedDownloadTiming() { replace_download_timing(previous_); }
    ScopedDownloadTiming(const ScopedDownloadTiming&) = delete;
    ScopedDownloadTiming& operator=(const ScopedDownloadTiming&) = delete;

    // The waits asked for so far (the product's values: 2 s, then 4 s).
    std::vector<std::chrono::milliseconds> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    DownloadTiming previous_;
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> waits_;
};

}  // namespace tess::testing
