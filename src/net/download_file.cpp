#include "net/download_file.hpp"

#include <mutex>
#include <thread>

#include "net/stream_to_file.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "utils/console.hpp"
#include "utils/path_text.hpp"

namespace tess {
namespace {

std::mutex timing_mutex;
DownloadTiming& timing_setting() {
    static DownloadTiming timing;
    return timing;
}

// A path inside a failure text: "unknown" when it is not valid Unicode.
std::string path_or_unknown(const std::filesystem::path& path) {
    std::string bytes = path.string();
    return is_valid_utf8(bytes) ? bytes : "unknown";
}

bool mentions_network_trouble(const std::string& text) {
    for (const char* sign : {"dns error", "no such host", "connection", "timed out"}) {
        if (text.find(sign) != std::string::npos) return true;
    }
    return false;
}

void wait_for(const DownloadTiming& timing, std::chrono::milliseconds pause) {
    if (timing.wait)
        timing.wait(pause);
    else
        std::this_thread::sleep_for(pause);
}

// Creates the target's folder when it is missing.
Status create_parent(const std::filesystem::path& target) {
    auto parent = target.parent_path();
    if (parent.empty() || attributes_readable(parent)) return {};
    println("Creating parent directory: " + path_text(parent));
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail("Error creating directory " + path_text(parent) + ": " + os_error_text(ec));
    return {};
}

// How one attempt ended.
struct Attempt {
    enum class Kind { succeeded, retry, failed } kind = Kind::succeeded;
    std::string message;  // the retry's last_error, or the final failure text
};

Attempt try_once(const std::string& url, const std::filesystem::path& target, const DownloadHooks& hooks,
                 const DownloadTiming& timing, int attempt_number) {
    net::ChunkFile file;
    net::StreamSteps steps;
    steps.on_answer = [&](std::optional<std::uint64_t>) { return create_parent(target); };
    steps.cancelled = hooks.cancelled;
    steps.on_chunk = hooks.on_chunk;
    http::Limits limits{timing.connect_limit, timing.stall_limit};
    auto outcome = net::stream_to_file(url, target, file, /*open_on_answer=*/true, limits, steps);

    switch (outcome.end) {
        case net::StreamEnd::completed:
            println("Download completed successfully: " + url);
            return {Attempt::Kind::succeeded, {}};
        case net::StreamEnd::bad_status: {
            std::string last_error = "Server returned status code: " + http::status_text(outcome.status);
            println("Download error: " + last_error);
            return {Attempt::Kind::retry, last_error};
        }
        case net::StreamEnd::refused: return {Attempt::Kind::failed, outcome.detail};
        case net::StreamEnd::open_failed:
            return {Attempt::Kind::failed, "Error creating file at " + path_or_unknown(target) + ": " + outcome.detail};
        case net::StreamEnd::write_failed:
            return {Attempt::Kind::failed,
                    "Error writing to file at " + path_or_unknown(target) + ": " + outcome.detail};
        case net::StreamEnd::cancelled: {
            std::error_code ec;
            std::filesystem::remove(target, ec);
            if (ec) println("Warning: Could not remove partial file after cancellation: " + os_error_text(ec));
            println("Download cancelled for: " + url);
            return {Attempt::Kind::failed, hooks.cancelled_text};
        }
        case net::StreamEnd::client_unavailable:
            return {Attempt::Kind::failed, "Failed to create HTTP client: " + outcome.detail};
        case net::StreamEnd::no_response: {
            std::string last_error = "Error downloading file from " + url + ": " + outcome.detail;
            println("Download error (attempt #" + std::to_string(attempt_number) + "): " + last_error);
            if (mentions_network_trouble(last_error)) println("Network connectivity issue detected, will retry...");
            return {Attempt::Kind::retry, last_error};
        }
        case net::StreamEnd::body_broken:
            return {Attempt::Kind::failed, "Error downloading file from " + url + ": " + outcome.detail};
    }
    return {Attempt::Kind::failed, "Error downloading file from " + url};
}

}  // namespace

DownloadTiming current_download_timing() {
    std::lock_guard lock(timing_mutex);
    return timing_setting();
}

void replace_download_timing(DownloadTiming timing) {
    std::lock_guard lock(timing_mutex);
    timing_setting() = std::move(timing);
}

Status download_file(const std::string& url, const std::filesystem::path& target_path, const DownloadHooks& hooks) {
    return download_file(url, target_path, hooks, current_download_timing());
}

Status download_file(const std::string& url, const std::filesystem::path& target_path, const DownloadHooks& hooks,
                     const DownloadTiming& timing) {
    println("Attempting to download file from: " + url);
    println("Target path: " + path_text(target_path));

    unsigned retries = 0;
    std::string last_error;
    while (true) {
        if (retries >= download_attempts) {
            return fail("Failed to download after " + std::to_string(download_attempts) + " attempts: " + last_error);
        }
        if (retries > 0) {
            println("Retry attempt #" + std::to_string(retries) + " for URL: " + url);
            wait_for(timing, timing.retry_unit * (1u << retries));
        }
        Attempt attempt = try_once(url, target_path, hooks, timing, static_cast<int>(retries) + 1);
        switch (attempt.kind) {
            case Attempt::Kind::succeeded: return {};
            case Attempt::Kind::failed: return fail(attempt.message);
            case Attempt::Kind::retry:
                last_error = std::move(attempt.message);
                ++retries;
                break;
        }
    }
}

}  // namespace tess
