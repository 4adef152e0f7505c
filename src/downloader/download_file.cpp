/*
 * Streams one URL into a file, retrying whole attempts. download_file loops over try_once, which
 * hands two callbacks to http::get_streamed. on_headers checks the status and creates the target
 * file, and on_chunk checks the cancellation flag, writes and emits progress. A callback that
 * stops the transfer records its outcome in `ended`, which overrides the stream's own result. Only
 * a bad status or a failure before the response started is retried. A cancellation, a file error
 * or a body that breaks off ends the download at once. The timing lives in a mutex-guarded static
 * and is copied out for each download.
 */
#include "downloader/download_file.hpp"

#include <mutex>
#include <optional>
#include <thread>

#include "downloader/chunk_file.hpp"
#include "downloader/http_client.hpp"
#include "installation/install_events.hpp"
#include "main/cancellation.hpp"
#include "utils/console.hpp"
#include "utils/file_system.hpp"
#include "utils/path_text.hpp"

namespace tess {
namespace {

// Guards timing_setting(). current_download_timing returns a copy, so a replacement made during a
// download does not reach that download.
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
    // Plain case-sensitive substring matches. They only add a log line; the retry happens either
    // way.
    for (const char* sign : {"dns error", "no such host", "connection", "timed out"}) {
        if (text.find(sign) != std::string::npos) return true;
    }
    return false;
}

void wait_for(const DownloadTiming& timing, std::chrono::milliseconds pause) {
    // An empty `wait` sleeps the calling thread. Tests supply one to skip the real pause.
    if (timing.wait) timing.wait(pause);
    else std::this_thread::sleep_for(pause);
}

// How one attempt ended.
struct Attempt {
    // succeeded ends the loop with success, retry sends it to another attempt, and failed ends it
    // with `message`.
    enum class Kind { succeeded, retry, failed } kind = Kind::succeeded;
    std::string message;  // the retry's last_error, or the final failure text
};

Attempt try_once(const std::string& url, const std::filesystem::path& target, EventSink& events, bool emit_progress,
                 const DownloadTiming& timing, int attempt_number) {
    ChunkFile file;
    // Becomes true only after the file was created, so a cancellation seen after a broken body
    // removes a file only when one exists.
    bool file_open = false;
    std::optional<Attempt> ended;  // set by a callback that stops the transfer

    // Closes the file before removing it, and records a failure that is not retried. A removal
    // error only prints a warning.
    auto cancel = [&] {
        file.close();
        std::error_code ec;
        std::filesystem::remove(target, ec);
        if (ec) println("Warning: Could not remove partial file after cancellation: " + os_error_text(ec));
        println("Download cancelled for: " + url);
        ended = Attempt{Attempt::Kind::failed, "Installation cancelled by user"};
    };

    auto on_headers = [&](long status, std::optional<std::uint64_t>) {
        if (!http::is_success(status)) {
            std::string last_error = "Server returned status code: " + http::status_text(status);
            println("Download error: " + last_error);
            // A bad status returns before any file is created, so the next attempt starts from the
            // headers again.
            ended = Attempt{Attempt::Kind::retry, last_error};
            return false;
        }
        auto parent = target.parent_path();
        // The parent folder is created only when its attributes cannot be read, which covers a
        // missing folder.
        if (!parent.empty() && !attributes_readable(parent)) {
            println("Creating parent directory: " + path_text(parent));
            std::error_code ec;
            std::filesystem::create_directories(parent, ec);
            if (ec) {
                ended = Attempt{Attempt::Kind::failed,
                                "Error creating directory " + path_text(parent) + ": " + os_error_text(ec)};
                return false;
            }
        }
        if (auto created = file.create(target); !created) {
            ended = Attempt{Attempt::Kind::failed,
                            "Error creating file at " + path_or_unknown(target) + ": " + created.error()};
            return false;
        }
        file_open = true;
        return true;
    };

    // The flag is read before each chunk is written, so a cancellation stops at a chunk boundary
    // and loses at most that chunk.
    auto on_chunk = [&](std::string_view chunk) {
        if (is_cancelled()) {
            cancel();
            return false;
        }
        if (auto written = file.write(chunk); !written) {
            // A failed write closes the file but leaves the bytes written so far on disk.
            file.close();
            ended = Attempt{Attempt::Kind::failed,
                            "Error writing to file at " + path_or_unknown(target) + ": " + written.error()};
            return false;
        }
        if (emit_progress) {
            // The payload carries this chunk's length, not a running total. A failed emit only
            // prints a warning and the download continues.
            if (auto sent = events.emit(event_install_progress, download_progress_payload(chunk.size())); !sent) {
                println("Warning: Error emitting progress: " + sent.error());
            }
        }
        return true;
    };

    http::Limits limits{timing.connect_limit, timing.stall_limit};
    auto result = http::get_streamed(url, on_headers, on_chunk, limits);
    // An outcome recorded by a callback takes precedence over whatever get_streamed reports.
    if (ended) return *ended;

    // A client that cannot be made would fail again in the same way, so this ends the download
    // without a retry.
    if (result.failure && result.failure->client_unavailable) {
        return {Attempt::Kind::failed, "Failed to create HTTP client: " + result.failure->message};
    }
    if (result.failure && !result.failure->response_started) {
        std::string last_error = "Error downloading file from " + url + ": " + result.failure->message;
        println("Download error (attempt #" + std::to_string(attempt_number) + "): " + last_error);
        if (mentions_network_trouble(last_error)) println("Network connectivity issue detected, will retry...");
        return {Attempt::Kind::retry, last_error};
    }
    if (result.failure) {
        // The body broke off. The flag is read for this element of the stream as for any other.
        if (is_cancelled() && file_open) {
            cancel();
            return *ended;
        }
        file.close();
        return {Attempt::Kind::failed, "Error downloading file from " + url + ": " + result.failure->message};
    }
    println("Download completed successfully: " + url);
    file.close();
    return {Attempt::Kind::succeeded, {}};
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

Status download_file(const std::string& url, const std::filesystem::path& target_path, EventSink& events,
                     bool emit_progress) {
    return download_file(url, target_path, events, emit_progress, current_download_timing());
}

Status download_file(const std::string& url, const std::filesystem::path& target_path, EventSink& events,
                     bool emit_progress, const DownloadTiming& timing) {
    println("Attempting to download file from: " + url);
    println("Target path: " + path_text(target_path));

    // Counts retry outcomes. The attempt number printed is retries + 1.
    unsigned retries = 0;
    std::string last_error;
    while (true) {
        // Checked before each attempt. After three retry outcomes (download_attempts = 3), the
        // failure carries the last attempt's error.
        if (retries >= download_attempts) {
            return fail("Failed to download after " + std::to_string(download_attempts) + " attempts: " + last_error);
        }
        if (retries > 0) {
            println("Retry attempt #" + std::to_string(retries) + " for URL: " + url);
            // With the default 1000 ms unit: retries = 1 waits 2 × 1000 = 2000 ms, and retries = 2
            // waits 4000 ms.
            wait_for(timing, timing.retry_unit * (1u << retries));
        }
        Attempt attempt = try_once(url, target_path, events, emit_progress, timing, static_cast<int>(retries) + 1);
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
