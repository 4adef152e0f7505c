/*
 * Holds the process-wide download settings: the timing is a function-local static guarded by a
 * mutex and handed out and replaced by copy, while the connection count is an atomic that starts
 * at the build setting.
 */
#include "net/download_settings.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#ifndef TESSARINE_DOWNLOAD_CONNECTIONS
#define TESSARINE_DOWNLOAD_CONNECTIONS 8
#endif

namespace tess {
namespace {

std::mutex timing_mutex;
DownloadTiming& timing_setting() {
    static DownloadTiming timing;
    return timing;
}

std::atomic<std::size_t> connections_setting{TESSARINE_DOWNLOAD_CONNECTIONS};

}  // namespace

DownloadTiming current_download_timing() {
    std::lock_guard lock(timing_mutex);
    return timing_setting();
}

void replace_download_timing(DownloadTiming timing) {
    std::lock_guard lock(timing_mutex);
    timing_setting() = std::move(timing);
}

std::size_t download_connections() { return connections_setting.load(); }

void replace_download_connections(std::size_t connections) {
    // A request for 0 connections is stored as 1.
    connections_setting.store(std::max<std::size_t>(connections, 1));
}

}  // namespace tess
