/*
 * Downloads a list of files at once: download_files builds one Job per file in a Shared table, can
 * sort the order in which files are taken by size, and runs Worker objects on several threads,
 * each with a Session of its own except the first, which uses the caller's. Each Worker takes
 * files while it has connection room. It starts transfers whose callbacks check the status and
 * size, write through a ChunkFile and feed the digest. It then sorts each finished transfer into a
 * retry at the same address, a move to the next address, or a failure that ends the batch. The
 * first failure or a cancellation is stored once in Shared and sets its stop flag, and every
 * Worker then aborts its own transfers on its next turn.
 */
#include "net/download_files.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "net/chunk_file.hpp"
#include "net/size_texts.hpp"
#include "platform/file_digest.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "utils/ascii_case.hpp"
#include "utils/console.hpp"
#include "utils/path_text.hpp"

namespace tess {
namespace {

using Clock = std::chrono::steady_clock;

// The most of an error answer's body that is read (and dropped) to keep its connection.
constexpr std::uint64_t error_body_limit = 64 * 1024;

// A path inside a failure text: "unknown" when it is not valid Unicode.
std::string path_or_unknown(const std::filesystem::path& path) {
    std::string bytes = path.string();
    return is_valid_utf8(bytes) ? bytes : "unknown";
}

// Only decides whether the extra hint line is printed, not whether the attempt is retried. The
// match is case-sensitive against the texts the HTTP client builds, such as "dns error" for a
// resolve failure or "connection closed" for a dropped socket.
bool mentions_network_trouble(const std::string& text) {
    for (const char* sign : {"dns error", "no such host", "connection", "timed out"}) {
        if (text.find(sign) != std::string::npos) return true;
    }
    return false;
}

// Creates the target's folder when it is missing.
Status create_parent(const std::filesystem::path& target) {
    auto parent = target.parent_path();
    // A bare file name has no parent to create, and a parent whose attributes can be read is taken
    // as present, so nothing is printed for it.
    if (parent.empty() || attributes_readable(parent)) return {};
    println("Creating parent directory: " + path_text(parent));
    std::error_code ec;
    // Creates every missing level, and reports through ec instead of throwing.
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail("Error creating directory " + path_text(parent) + ": " + os_error_text(ec));
    return {};
}

// Why a callback stopped an attempt.
struct Stop {
    enum class Kind {
        bad_status,  // the status is outside 200 to 299: another attempt
        cancelled,   // the cancellation question answered true
        address,     // the address gave something wrong: the next address (`text`)
        local,       // a failure on this computer: the end (`text`)
    } kind;
    std::string text;
    // The answer's status when the stop comes from on_answer; 0 when it comes from on_chunk.
    long status = 0;
};

// One file's progress through its addresses. start() resets the per-attempt members below
// `transfer` each time, while address, retries and last_error carry over between attempts and are
// reset only by address_failed.
struct Job {
    std::size_t index = 0;
    const FileToDownload* file = nullptr;
    std::size_t address = 0;  // position in file->urls
    unsigned retries = 0;
    std::string last_error;
    enum class State { ready, waiting, running, done } state = State::ready;
    // The earliest moment a waiting job may start its next attempt.
    Clock::time_point due{};
    http::Session::TransferId transfer = 0;
    // The attempt in flight.
    net::ChunkFile out;
    // True once on_answer created the output file; discard and complete check it to know whether
    // there is a file to remove or rename.
    bool opened = false;
    // Body bytes written in this attempt, or, after a bad status, error-body bytes read and
    // dropped.
    std::uint64_t bytes = 0;
    std::optional<DigestStream> digest;
    std::optional<Stop> stop;

    const std::string& url() const { return file->urls[address]; }
};

// What the threads of one batch share: the files, the order in which they are taken, and the
// first failure, which stops every thread.
struct Shared {
    // Sized once before any thread starts and never resized, so Job references and the callbacks
    // that capture them stay valid. A job is touched only by the Worker that took it.
    std::vector<Job> jobs;
    std::vector<std::size_t> order;
    std::mutex mutex;
    std::size_t next = 0;  // position in `order` of the next file nobody has taken
    // Read by each Worker at the top of every turn without taking the mutex.
    std::atomic<bool> stop{false};
    std::optional<BatchFailure> failure;

    std::optional<std::size_t> take() {
        std::lock_guard lock(mutex);
        // Each index is handed out once; after the last one every caller gets nothing.
        if (next >= order.size()) return std::nullopt;
        return order[next++];
    }
    void fail(BatchFailure first) {
        std::lock_guard lock(mutex);
        // Later failures, including cancellations reported by other threads, are dropped, but stop
        // is set in every case.
        if (!failure) failure = std::move(first);
        stop = true;
    }
};

// One thread of a batch: takes files while it has room for them and moves its transfers on.
class Worker {
public:
    Worker(Shared& shared, http::Session& session, const DownloadHooks& hooks, const DownloadTiming& timing,
           const BatchOptions& options, std::size_t connections)
        : shared_(shared),
          session_(session),
          hooks_(hooks),
          timing_(timing),
          options_(options),
          limit_(std::max<std::size_t>(connections, 1)) {}

    // Each turn restarts due waiting jobs and then takes new files, up to the limit. Jobs that are
    // not due, or that found no room, count as waiting, and the earliest due time is noted. The
    // thread then sleeps or waits on its session for at most the poll interval, and each finished
    // transfer goes to finish(). It returns on cancellation, on another thread's failure, when one
    // of its own jobs ends the batch, or when nothing runs or waits.
    void run() {
        while (true) {
            // Cancellation is checked before the shared stop, so a cancelled run reports itself as
            // cancelled, unless another failure was stored first.
            if (cancelled()) return cancel_all();
            if (shared_.stop) return stop_running();
            std::optional<Clock::time_point> next_due;
            bool waiting = false;
            const auto now = Clock::now();
            for (std::size_t i : mine_) {
                Job& job = shared_.jobs[i];
                if (job.state != Job::State::waiting) continue;
                // Waiting jobs are restarted before new files are taken, so a retry or a mirror
                // comes ahead of a fresh file.
                if (job.due <= now && running_ < limit_) {
                    if (!start(job)) return;
                } else {
                    waiting = true;
                    if (!next_due || job.due < *next_due) next_due = job.due;
                }
            }
            while (running_ < limit_) {
                auto taken = shared_.take();
                if (!taken) break;
                mine_.push_back(*taken);
                if (!start(shared_.jobs[*taken])) return;
            }
            // Reaching here with nothing running means take() returned nothing, so no file is left
            // for this thread.
            if (running_ == 0 && !waiting) return;

            auto wait = session_.settings().poll_interval;
            if (next_due) {
                // duration_cast truncates, so 1 ms is added: with 1.7 ms left the cast gives 1 ms,
                // and the wait becomes 2 ms, which ends after the due time rather than just before
                // it. An overdue time gives a negative value, which the next line raises to 0.
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*next_due - Clock::now()) +
                                          std::chrono::milliseconds(1));
                wait = std::max(wait, std::chrono::milliseconds(0));
            }
            // Session::wait returns at once when it has no transfers, so without this sleep a
            // thread with only waiting jobs would spin.
            if (running_ == 0) {
                std::this_thread::sleep_for(wait);
                continue;
            }
            for (auto& finished : session_.wait(wait)) {
                auto found = by_transfer_.find(finished.id);
                // Ids this Worker no longer maps are skipped.
                if (found == by_transfer_.end()) continue;
                Job& job = shared_.jobs[found->second];
                // Erased before finish() so that stop_running, which end_all and cancel_all call,
                // does not abort and discard the transfer just reported.
                by_transfer_.erase(found);
                --running_;
                if (!finish(job, finished.result)) return;
            }
        }
    }

private:
    // Either the caller's hook or the session's own cancel check can stop the batch.
    bool cancelled() const { return (hooks_.cancelled && hooks_.cancelled()) || session_.cancelled(); }

    std::filesystem::path written_path(const Job& job) const {
        // The part-file path or the target itself, depending on the batch option; every write,
        // removal and rename goes through this.
        return options_.through_part_file ? part_file_path(job.file->target) : job.file->target;
    }

    // Starts the next attempt of the job. False when the batch ends.
    bool start(Job& job) {
        // Printed once per address, since address_failed sets retries back to 0.
        if (job.retries == 0) {
            println("Attempting to download file from: " + job.url());
            println("Target path: " + path_text(job.file->target));
        }
        job.stop.reset();
        job.opened = false;
        job.bytes = 0;
        job.digest.reset();
        if (job.file->digest) {
            job.digest.emplace(job.file->digest->algorithm);
            // An algorithm name the digest stream does not accept ends the whole batch before any
            // request is sent.
            if (!job.digest->valid()) {
                return end_all(job, "cannot verify the download: unknown digest " + job.file->digest->algorithm);
            }
        }
        http::RequestOptions request;
        // A retry asks for a new connection instead of reusing one, which may be the one that just
        // failed.
        request.fresh_connection = job.retries > 0;
        // Both callbacks run on this thread inside session_.wait() and capture the job by
        // reference. An immediate start failure still returns an id, and its result arrives
        // through wait() like any other.
        job.transfer = session_.start(
            job.url(),
            [this, &job](long status, std::optional<std::uint64_t> length) { return on_answer(job, status, length); },
            [this, &job](std::string_view chunk) { return on_chunk(job, chunk); }, request);
        by_transfer_[job.transfer] = job.index;
        job.state = Job::State::running;
        ++running_;
        return true;
    }

    // The return value tells the client whether to keep reading the body; false ends the transfer.
    bool on_answer(Job& job, long status, std::optional<std::uint64_t> length) {
        if (!http::is_success(status)) {
            // A short error body is read and dropped, so that its connection stays usable for
            // the other files; a long one is not worth it.
            job.stop = Stop{Stop::Kind::bad_status, {}, status};
            // With no announced length the body is read, and on_chunk caps it. A 404 announcing
            // 500 bytes is read through; one announcing 1 MiB stops at once.
            return !length || *length <= error_body_limit;
        }
        const auto& size = job.file->size;
        // The announced length is checked before any file is created, so a mismatch leaves nothing
        // on disk.
        if (size && length && *length != *size) {
            job.stop = Stop{Stop::Kind::address, net::announced_size_text(*length, *size), status};
            return false;
        }
        if (auto made = create_parent(job.file->target); !made) {
            job.stop = Stop{Stop::Kind::local, made.error(), status};
            return false;
        }
        if (auto created = job.out.create(written_path(job)); !created) {
            job.stop =
                Stop{Stop::Kind::local,
                     "Error creating file at " + path_or_unknown(job.file->target) + ": " + created.error(), status};
            return false;
        }
        job.opened = true;
        return true;
    }

    bool on_chunk(Job& job, std::string_view chunk) {
        // The error body is counted but not written; going past 64 KiB stops the transfer, which
        // finish() still treats as a bad status and retries.
        if (job.stop && job.stop->kind == Stop::Kind::bad_status) {
            job.bytes += chunk.size();
            return job.bytes <= error_body_limit;
        }
        if (cancelled()) {
            job.stop = Stop{Stop::Kind::cancelled, {}, 0};
            return false;
        }
        const auto& size = job.file->size;
        // Checked before writing, so the file never grows past the expected size: with a size of
        // 100, 90 bytes written and a 20-byte chunk, the address fails here.
        if (size && job.bytes + chunk.size() > *size) {
            job.stop = Stop{Stop::Kind::address, net::more_than_expected_text(*size), 0};
            return false;
        }
        if (auto written = job.out.write(chunk); !written) {
            job.stop =
                Stop{Stop::Kind::local,
                     "Error writing to file at " + path_or_unknown(job.file->target) + ": " + written.error(), 0};
            return false;
        }
        // Only bytes that were written are hashed, so the digest matches the file on disk.
        if (job.digest) job.digest->update(chunk);
        job.bytes += chunk.size();
        if (hooks_.on_chunk) hooks_.on_chunk(chunk.size());
        return true;
    }

    // Removes what an unfinished attempt wrote: always through a part file, else only when
    // `even_in_place` (a cancellation, or a transfer stopped because another file failed).
    void discard(Job& job, bool even_in_place) {
        job.out.close();
        // Nothing was created, for example after a bad status or a size mismatch in the headers,
        // so there is nothing to remove.
        if (!job.opened) return;
        job.opened = false;
        // In-place writes keep the bytes of a failed attempt; the next attempt's create starts the
        // file again.
        if (!options_.through_part_file && !even_in_place) return;
        std::error_code ec;
        std::filesystem::remove(written_path(job), ec);
        if (ec && even_in_place) {
            println("Warning: Could not remove partial file after cancellation: " + os_error_text(ec));
        }
    }

    bool finish(Job& job, const http::StreamResult& result) {
        // Closed first, so the size check, the rename and any removal see a complete file.
        job.out.close();
        if (job.stop) {
            const Stop stop = *job.stop;
            switch (stop.kind) {
                case Stop::Kind::bad_status: {
                    std::string error = "Server returned status code: " + http::status_text(stop.status);
                    println("Download error: " + error);
                    return retry(job, std::move(error));
                }
                // cancel_all finds this job through its cancelled stop and removes its file.
                case Stop::Kind::cancelled: cancel_all(); return false;
                case Stop::Kind::address:
                    discard(job, false);
                    return address_failed(job, "Error downloading file from " + job.url() + ": " + stop.text);
                case Stop::Kind::local: discard(job, false); return end_all(job, stop.text);
            }
        }
        if (result.outcome == http::StreamOutcome::cancelled) {
            cancel_all();
            return false;
        }
        if (result.failure) {
            const auto& failure = *result.failure;
            // The client could not be set up for this request, which no other address would
            // change, so the batch ends.
            if (failure.client_unavailable) return end_all(job, "Failed to create HTTP client: " + failure.message);
            // An address the client refuses to fetch is not retried; the next address is tried at
            // once.
            if (failure.scheme_refused) {
                return address_failed(job, "Error downloading file from " + job.url() + ": " + failure.message);
            }
            // Failures before any answer arrived are retried at this address up to
            // download_attempts times; a body that breaks off moves on to the next address
            // instead.
            if (!failure.response_started) {
                std::string error = "Error downloading file from " + job.url() + ": " + failure.message;
                println("Download error (attempt #" + std::to_string(job.retries + 1) + "): " + error);
                if (mentions_network_trouble(error)) println("Network connectivity issue detected, will retry...");
                return retry(job, std::move(error));
            }
            // The body broke off. The question is asked for this element of the stream too.
            if (cancelled()) {
                cancel_all();
                return false;
            }
            discard(job, false);
            return address_failed(job, "Error downloading file from " + job.url() + ": " + failure.message);
        }
        return complete(job);
    }

    bool complete(Job& job) {
        const auto& size = job.file->size;
        // A body that ended short, for example 90 of 100 bytes, gives up this address.
        if (size && job.bytes != *size) {
            discard(job, false);
            return address_failed(job, "Error downloading file from " + job.url() + ": " +
                                           net::fewer_than_expected_text(job.bytes, *size));
        }
        if (job.digest) {
            const ExpectedDigest& expected = *job.file->digest;
            std::string actual = job.digest->hex();
            // Only the expected text is lowered, so a digest given in capitals still matches the
            // computed hex.
            if (actual != ascii_lower(expected.hex)) {
                discard(job, false);
                return address_failed(job,
                                      expected.algorithm + " mismatch: expected " + expected.hex + ", got " + actual);
            }
        }
        if (options_.through_part_file && job.opened) {
            std::error_code ec;
            std::filesystem::rename(written_path(job), job.file->target, ec);
            if (ec) {
                // discard removes the part file, and since a failed rename is a local failure, the
                // batch ends.
                discard(job, false);
                return end_all(
                    job, "Error writing to file at " + path_or_unknown(job.file->target) + ": " + os_error_text(ec));
            }
        }
        job.opened = false;
        println("Download completed successfully: " + job.url());
        job.state = Job::State::done;
        return true;
    }

    // Another attempt at the same address after a pause, while attempts remain.
    bool retry(Job& job, std::string error) {
        job.last_error = std::move(error);
        ++job.retries;
        // With 3 attempts and a 1000 ms unit, the first failure waits 2 s, the second 4 s, and the
        // third gives up the address with the last error in the message.
        if (job.retries >= static_cast<unsigned>(download_attempts)) {
            return address_failed(
                job, "Failed to download after " + std::to_string(download_attempts) + " attempts: " + job.last_error);
        }
        println("Retry attempt #" + std::to_string(job.retries) + " for URL: " + job.url());
        // retry_unit × 2^retries, with retries already incremented.
        const auto pause = timing_.retry_unit * (1u << job.retries);
        job.state = Job::State::waiting;
        if (timing_.wait) {
            // The hook runs on this thread, so the Worker's other transfers make no progress while
            // it runs; the job is then due at once.
            timing_.wait(pause);
            job.due = Clock::now();
        } else {
            job.due = Clock::now() + pause;
        }
        return true;
    }

    // The address is given up: the next one, or the end with this address's text.
    bool address_failed(Job& job, std::string message) {
        // A mirror is tried at once with a fresh count of attempts. Only the last address's
        // message becomes the batch failure.
        if (job.address + 1 < job.file->urls.size()) {
            ++job.address;
            job.retries = 0;
            job.last_error.clear();
            job.state = Job::State::waiting;
            job.due = Clock::now();
            return true;
        }
        return end_all(job, std::move(message));
    }

    // Stops this thread's transfers and removes what they wrote.
    void stop_running() {
        for (auto& [transfer, index] : by_transfer_) {
            // abort also drops any queued result for the id, so wait() never reports these
            // transfers.
            session_.abort(transfer);
            // even_in_place is true, so a file written in place is removed too.
            discard(shared_.jobs[index], true);
        }
        by_transfer_.clear();
        running_ = 0;
    }

    // The job failed for good: every thread stops. Always false (the batch ends).
    bool end_all(Job& job, std::string message) {
        // This thread's transfers stop first; the stop flag then makes the other Workers stop
        // theirs on their next turn.
        stop_running();
        shared_.fail(BatchFailure{job.index, std::move(message), false});
        return false;
    }

    // Stops this thread's transfers for a cancellation. Nothing is printed when none was under way.
    void cancel_all() {
        // The reported index is the last job printed, in transfer-id order, or 0 when none was
        // under way.
        std::size_t index = 0;
        for (auto& [transfer, i] : by_transfer_) {
            index = i;
            println("Download cancelled for: " + shared_.jobs[i].url());
        }
        // A job stopped by its own chunk is no longer among the running ones.
        for (std::size_t i : mine_) {
            Job& job = shared_.jobs[i];
            if (job.stop && job.stop->kind == Stop::Kind::cancelled && job.opened) {
                index = job.index;
                println("Download cancelled for: " + job.url());
                discard(job, true);
            }
        }
        stop_running();
        // The message is the hook's text and the flag marks a cancellation. If another failure was
        // stored first, that one stays.
        shared_.fail(BatchFailure{index, hooks_.cancelled_text, true});
    }

    Shared& shared_;
    http::Session& session_;
    const DownloadHooks& hooks_;
    const DownloadTiming& timing_;
    const BatchOptions& options_;
    const std::size_t limit_;
    // Never shrinks; it still lists jobs that are done or that failed.
    std::vector<std::size_t> mine_;  // the jobs this thread took
    std::map<http::Session::TransferId, std::size_t> by_transfer_;
    // Kept equal to by_transfer_.size(): start adds to both, run removes from both, and
    // stop_running clears both.
    std::size_t running_ = 0;
};

}  // namespace

std::filesystem::path part_file_path(const std::filesystem::path& target) {
    if (target.filename().empty()) return target;
    auto part = target;
    // += appends to the whole file name, so "a/b.tar.gz" gives "a/b.tar.gz.part" instead of
    // replacing the extension.
    part += ".part";
    return part;
}

std::optional<BatchFailure> download_files(http::Session& session, const std::vector<FileToDownload>& files,
                                           const DownloadHooks& hooks, const DownloadTiming& timing,
                                           const BatchOptions& options) {
    Shared shared;
    shared.jobs.resize(files.size());
    shared.order.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        shared.jobs[i].index = i;
        shared.jobs[i].file = &files[i];
        shared.order[i] = i;
    }
    if (options.largest_first) {
        // Files with no known size count as 0 and go last; stable_sort keeps files of equal size
        // in list order.
        std::stable_sort(shared.order.begin(), shared.order.end(), [&](std::size_t a, std::size_t b) {
            return files[a].size.value_or(0) > files[b].size.value_or(0);
        });
    }

    // The connections are shared out among the threads; the first thread uses the caller's
    // session, with the connections it already keeps.
    const std::size_t connections = std::max<std::size_t>(options.connections, 1);
    // At most one thread per connection and no more than files + 1. With 4 threads asked for, 2
    // connections and 10 files, 2 threads run; with no files, 1 thread runs.
    const std::size_t threads = std::clamp<std::size_t>(options.threads, 1, std::min(connections, files.size() + 1));
    std::vector<std::unique_ptr<http::Session>> sessions;
    // Session::State holds no lock, so each helper thread gets a Session of its own built from the
    // caller's settings.
    for (std::size_t t = 1; t < threads; ++t) sessions.push_back(std::make_unique<http::Session>(session.settings()));
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        // The remainder goes one each to the first threads. With 8 connections and 3 threads,
        // thread 0 gets 3, thread 1 gets 3 and thread 2 gets 2.
        const std::size_t share = connections / threads + (t < connections % threads ? 1 : 0);
        helpers.emplace_back([&, t, share] { Worker(shared, *sessions[t - 1], hooks, timing, options, share).run(); });
    }
    Worker(shared, session, hooks, timing, options, connections / threads + (connections % threads ? 1 : 0)).run();
    // Workers refer to shared, sessions, files and the options, so every helper is joined before
    // any of them goes out of scope.
    for (auto& helper : helpers) helper.join();
    // Empty only when no failure or cancellation was stored, which means every file completed.
    return shared.failure;
}

}  // namespace tess
