// Downloads a set of files side by side over one session's kept-alive connections: each file
// with up to three attempts per address and growing waits, further addresses (mirrors) when an
// address fails, its size and digest checked as its bytes arrive, and a callback per written
// chunk. The first file that fails for good, and a cancellation, stop every transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/download_settings.hpp"
#include "net/http_client.hpp"

namespace tess {

// What the caller wants to hear and to say during downloads.
struct DownloadHooks {
    // Asked before each received chunk is written and while requests wait; true stops.
    std::function<bool()> cancelled;
    // Called after each written chunk with its length.
    std::function<void(std::size_t)> on_chunk;
    // The failure text of a cancelled download.
    std::string cancelled_text = "Download cancelled";
};

struct ExpectedDigest {
    std::string algorithm;  // OpenSSL name: "sha512", "sha1"
    std::string hex;        // as the source gives it; compared without regard to case
};

struct FileToDownload {
    std::vector<std::string> urls;  // the first address, then the mirrors in order
    std::filesystem::path target;
    std::optional<std::uint64_t> size;     // the exact size the file must have
    std::optional<ExpectedDigest> digest;  // the digest the file must have
};

struct BatchOptions {
    // Transfers in flight at once.
    std::size_t connections = 1;
    // Threads that share them out, each with a client of its own (the first uses the caller's
    // session), so that writing and hashing the files of one does not hold up the others.
    std::size_t threads = 1;
    // Writes <target>.part and renames it to the target once complete and verified, and removes
    // it after any failure. Otherwise the target is written in place, and a failed transfer
    // leaves what it wrote (a cancellation removes it).
    bool through_part_file = false;
    // Starts the largest files first, so that the longest transfers do not come last.
    bool largest_first = false;
};

struct BatchFailure {
    std::size_t index = 0;  // the file (position in the list) that failed
    std::string message;    // its failure text, or the cancellation text
    bool cancelled = false;
};

// <target>.part; the target itself when it has no name (a path ending in a separator), which
// then fails where the file is created.
std::filesystem::path part_file_path(const std::filesystem::path& target);

// Downloads every file of the list. Lines about each download go to standard output. Gives
// nothing when all files are in place, else the first failure; the other transfers have then
// been stopped and their unfinished files removed. Missing parent folders are created.
std::optional<BatchFailure> download_files(http::Session& session, const std::vector<FileToDownload>& files,
                                           const DownloadHooks& hooks, const DownloadTiming& timing,
                                           const BatchOptions& options);

}  // namespace tess
