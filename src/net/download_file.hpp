// Downloads one file over HTTP(S) straight to disk: up to three attempts with growing waits,
// a callback per written chunk, and a cancellation question asked before each chunk and while
// the request waits.
#pragma once

#include <filesystem>
#include <string>

#include "net/download_files.hpp"
#include "net/download_settings.hpp"
#include "net/http_client.hpp"
#include "utils/result.hpp"

namespace tess {

// Fetches `url` into `target_path` (created or truncated once a good answer is in; missing
// parent folders are created). Lines about the download go to standard output. A cancellation
// removes the partial file; any other failure after the file was created leaves it as far as
// it was written. The overloads without a session use one of their own, cancelled by
// `hooks.cancelled` and limited by the timing.
Status download_file(const std::string& url, const std::filesystem::path& target_path, const DownloadHooks& hooks);
Status download_file(const std::string& url, const std::filesystem::path& target_path, const DownloadHooks& hooks,
                     const DownloadTiming& timing);
Status download_file(http::Session& session, const std::string& url, const std::filesystem::path& target_path,
                     const DownloadHooks& hooks, const DownloadTiming& timing);

}  // namespace tess
