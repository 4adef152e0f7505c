#include "installation/listed_files.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

#include "model/cancel_check.hpp"
#include "model/install_events.hpp"
#include "net/download_files.hpp"
#include "platform/file_digest.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "runtime/logging.hpp"
#include "utils/ascii_case.hpp"
#include "utils/console.hpp"
#include "utils/path_text.hpp"
#include "utils/relative_path.hpp"
#include "utils/saturating.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;

Failure file_failure(const std::string& path, const std::string& reason) {
    std::string message = "Error downloading file " + path + ": " + reason;
    println(message);
    return fail(message);
}

// The digest a listed file is checked against: sha512, else sha1.
std::optional<ExpectedDigest> expected_digest(const ModrinthFileHashes& hashes) {
    if (hashes.sha512) return ExpectedDigest{"sha512", *hashes.sha512};
    if (hashes.sha1) return ExpectedDigest{"sha1", *hashes.sha1};
    return std::nullopt;
}

// Threads that read, hash and write files side by side.
std::size_t file_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4); }

// Whether the file already in the instance may be the listed one: a regular file of its size.
bool present_copy_may_match(const fs::path& present, const ModrinthFile& file) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(present, ec)) || ec) return false;
    return fs::file_size(present, ec) == file.file_size && !ec;
}

// The present copies whose digest is the listed one, found by several threads at once (reading
// and hashing a whole pack is the longest part of an update). Stops early when cancelled.
std::vector<bool> present_copies_matching(const std::vector<std::pair<fs::path, ExpectedDigest>>& candidates,
                                          const CancelCheck& cancelled) {
    std::vector<char> matches(candidates.size(), 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < candidates.size();) {
            if (cancelled()) return;
            const auto& [present, digest] = candidates[i];
            auto actual = file_digest_hex(present, digest.algorithm);
            matches[i] = actual && *actual == ascii_lower(digest.hex);
        }
    };
    const std::size_t threads = file_threads();
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < std::min(threads, candidates.size()); ++t) helpers.emplace_back(work);
    work();
    for (auto& helper : helpers) helper.join();
    return {matches.begin(), matches.end()};
}

// A second name for the present copy inside the staging folder, else a copy of it.
bool stage_present_copy(const fs::path& present, const fs::path& staged) {
    std::error_code ec;
    fs::create_hard_link(present, staged, ec);
    if (!ec) return true;
    fs::copy_file(present, staged, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// Megabytes of 1,000,000 bytes: what is needed rounded up, what is free rounded down.
std::string megabytes(std::uint64_t bytes, bool round_up) {
    constexpr std::uint64_t mb = 1'000'000;
    return std::to_string(bytes / mb + (round_up && bytes % mb != 0 ? 1 : 0)) + " MB";
}

}  // namespace

bool is_installed_entry(const ModrinthFile& file) {
    if (file.env && file.env->client == Requirement::unsupported) return false;
    // A plain path names something inside the instance, unless it names the instance itself ("./").
    return is_plain_relative_path(file.path) && !enclosed_relative_parts(file.path)->empty();
}

Result<std::vector<StagedFile>> stage_listed_files(const ModrinthManifest& manifest, const StagingPlaces& places,
                                                   http::Session& session, EventSink& events, std::size_t connections) {
    std::error_code ec;
    fs::remove_all(places.staging_dir, ec);
    fs::create_directories(places.staging_dir, ec);
    if (ec) {
        log::error("Error creating parent directory " + path_text(places.staging_dir) + ": " + os_error_text(ec));
        return fail("Error creating parent directory");
    }
    auto report_progress = [&](std::uint64_t bytes) {
        if (auto sent = events.emit(event_install_progress, download_progress_payload(bytes)); !sent) {
            println("Warning: Error emitting progress: " + sent.error());
        }
    };

    // The entries to place, checked first; then the present copies that can be kept.
    std::vector<std::size_t> installed;
    std::vector<std::pair<fs::path, ExpectedDigest>> candidates;
    std::vector<std::optional<std::size_t>> candidate_of(manifest.files.size());
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const ModrinthFile& file = manifest.files[i];
        if (!is_installed_entry(file)) continue;
        if (session.cancelled()) return fail(std::string(install_cancelled_text));
        if (file.downloads.empty()) return file_failure(file.path, "no download URL");
        if (file.hashes.malformed) {
            return file_failure(file.path, "cannot verify the download: its " + *file.hashes.malformed +
                                               " hash in the pack is not a text");
        }
        installed.push_back(i);
        auto digest = expected_digest(file.hashes);
        if (digest && present_copy_may_match(places.instance_dir / file.path, file)) {
            candidate_of[i] = candidates.size();
            candidates.emplace_back(places.instance_dir / file.path, *digest);
        }
    }
    const auto matching = present_copies_matching(candidates, [&] { return session.cancelled(); });
    if (session.cancelled()) return fail(std::string(install_cancelled_text));

    std::vector<StagedFile> staged;
    std::vector<FileToDownload> downloads;
    std::vector<std::string> download_paths;  // the manifest path of each download
    std::uint64_t needed = 0;
    for (std::size_t i : installed) {
        const ModrinthFile& file = manifest.files[i];
        const fs::path target = places.staging_dir / std::to_string(i);
        staged.push_back({file.path, target});
        if (candidate_of[i] && matching[*candidate_of[i]] &&
            stage_present_copy(places.instance_dir / file.path, target)) {
            log::info("Unchanged, kept from the instance: " + file.path);
            report_progress(file.file_size);
            continue;
        }
        downloads.push_back(FileToDownload{file.downloads, target, file.file_size, expected_digest(file.hashes)});
        download_paths.push_back(file.path);
        needed = add_saturating(needed, file.file_size);
    }

    auto space = fs::space(places.staging_dir, ec);
    if (!ec && needed > space.available) {
        std::string message = "Not enough disk space: need " + megabytes(needed, true) + ", " +
                              megabytes(space.available, false) + " free";
        log::error(message);
        return fail(message);
    }

    DownloadHooks hooks;
    hooks.cancelled_text = std::string(install_cancelled_text);
    hooks.on_chunk = [&](std::size_t bytes) { report_progress(bytes); };
    BatchOptions options;
    options.connections = connections;
    options.threads = file_threads();
    options.through_part_file = true;
    options.largest_first = true;
    if (auto failed = download_files(session, downloads, hooks, current_download_timing(), options)) {
        if (failed->cancelled || session.cancelled()) return fail(std::string(install_cancelled_text));
        return file_failure(download_paths[failed->index], failed->message);
    }
    return staged;
}

}  // namespace tess
