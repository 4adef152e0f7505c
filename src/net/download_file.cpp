/*
 * Three download_file overloads, each passing on to the next. The first adds the current timing.
 * The second builds a session from that timing's connect and stall limits and the hooks' cancel
 * check. The third runs a one-file batch through download_files.
 */
#include "net/download_file.hpp"

namespace tess {

Status download_file(const std::string& url, const std::filesystem::path& target_path, const DownloadHooks& hooks) {
    return download_file(url, target_path, hooks, current_download_timing());
}

Status download_file(const std::string& url, const std::filesystem::path& target_path, const DownloadHooks& hooks,
                     const DownloadTiming& timing) {
    http::Session::Settings settings;
    settings.cancelled = hooks.cancelled;
    settings.limits = http::Limits{timing.connect_limit, timing.stall_limit};
    http::Session session(std::move(settings));
    return download_file(session, url, target_path, hooks, timing);
}

Status download_file(http::Session& session, const std::string& url, const std::filesystem::path& target_path,
                     const DownloadHooks& hooks, const DownloadTiming& timing) {
    // A single entry with just the URL and target; both optional fields are left empty.
    std::vector<FileToDownload> files{FileToDownload{{url}, target_path, std::nullopt, std::nullopt}};
    // Only the message of a batch failure is kept; an empty result means the file was downloaded.
    if (auto failed = download_files(session, files, hooks, timing, BatchOptions{}); failed) {
        return fail(failed->message);
    }
    return {};
}

}  // namespace tess
