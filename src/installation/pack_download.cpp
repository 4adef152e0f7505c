/*
 * Fetches a pack's .mrpack archive into the instance folder for fetch_modpack_archive, taking one
 * of three routes. The routes are the CDN address from the settings, the first entry of the
 * project's version list when the version is "latest", or one named version. The two API routes
 * read JSON through get_api_json and pass a version object to save_version_archive. That function
 * picks the first .mrpack file, saves it through a part file with download_files and checks that
 * the result opens. Any failure seen while session.cancelled() is true becomes
 * install_cancelled_text. The result is the saved path plus the version number, which is empty on
 * the CDN route.
 */
#include "installation/pack_download.hpp"

#include <cerrno>
#include <fstream>

#include "model/install_events.hpp"
#include "net/download_files.hpp"
#include "net/http_client.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "runtime/config.hpp"
#include "runtime/endpoints.hpp"
#include "runtime/logging.hpp"
#include "utils/console.hpp"
#include "utils/file_name.hpp"
#include "utils/path_text.hpp"

namespace tess {
namespace {

// Opens the saved archive for reading, to be sure it is there and readable.
Status open_for_reading(const std::filesystem::path& path) {
    // errno is cleared so that an old value is never reported. If the failed open sets none, EIO
    // is used instead.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return fail(os_error_text(errno != 0 ? errno : EIO));
    return {};
}

// GET of an API address whose answer is JSON. Failures carry the client's own text; a status
// outside 200 to 299 is handed back for the caller's message.
struct ApiAnswer {
    long status = 0;
    Json body;
};
Result<ApiAnswer> get_api_json(http::Session& session, const std::string& url) {
    auto response = session.get(url);
    if (!response) return response.failure();
    ApiAnswer answer;
    answer.status = response->status;
    // A status outside 200 to 299 is not a failure here: the answer comes back with a null body,
    // so callers must test the status before reading the body.
    if (!http::is_success(answer.status)) return answer;
    auto parsed = parse_json(response->body);
    if (!parsed) return fail("error decoding response body: " + parsed.error());
    answer.body = std::move(*parsed);
    return answer;
}

// Downloads the archive into <target>.part and renames it to the target once complete; the
// part file does not outlive a failure. No progress is reported.
Status save_archive(http::Session& session, const std::string& url, const std::filesystem::path& target) {
    DownloadHooks hooks;
    hooks.cancelled_text = std::string(install_cancelled_text);
    BatchOptions options;
    options.through_part_file = true;
    // The batch holds one file with a single address, and both optional members are left empty.
    const std::vector<FileToDownload> files{FileToDownload{{url}, target, std::nullopt, std::nullopt}};
    // download_files gives back a failure only when something went wrong. Its message becomes this
    // function's error text.
    if (auto failed = download_files(session, files, hooks, current_download_timing(), options)) {
        return fail(failed->message);
    }
    return {};
}

// Gives no version number when the version is not an object or "version_number" is missing or not
// a string; the archive is still returned in that case.
std::optional<std::string> version_number_of(const Json& version) {
    if (!version.is_object()) return std::nullopt;
    auto number = version.find("version_number");
    if (number == version.end() || !number->is_string()) return std::nullopt;
    return number->get<std::string>();
}

// Picks the archive among a version object's files, downloads it and checks it opens.
Result<FetchedArchive> save_version_archive(const Json& version, const std::filesystem::path& instance_dir,
                                            http::Session& session) {
    // Both API routes call this with the object they chose. A version list whose first element is
    // not an object also ends here with this text.
    if (!version.is_object() || !version.contains("files")) return fail("No files found in version response");
    const Json& files = version.at("files");
    if (!files.is_array()) return fail("Files is not an array");

    const Json* chosen = first_mrpack_file(files);
    if (chosen == nullptr) return fail("No mrpack file found in files");
    if (!chosen->contains("url") || !chosen->at("url").is_string()) return fail("No download URL found");

    const std::string& url = chosen->at("url").get_ref<const std::string&>();
    // "filename" is known to be a string because first_mrpack_file checked it. Only its last
    // component is used, so the file lands directly in instance_dir.
    auto target = instance_dir / last_path_component(chosen->at("filename").get_ref<const std::string&>());

    if (auto downloaded = save_archive(session, url, target); !downloaded) {
        // A download failure while the session reports a cancel is turned into the cancel text
        // rather than the download error.
        if (session.cancelled()) return fail(std::string(install_cancelled_text));
        return fail("Failed to download mrpack: " + downloaded.error());
    }
    if (auto opened = open_for_reading(target); !opened) {
        // The failure is printed to the console, while the CDN route below logs it instead.
        println("Failed to open modpack file: " + opened.error());
        return fail("Failed to open modpack file: " + opened.error());
    }
    return FetchedArchive{target, version_number_of(version)};
}

Result<FetchedArchive> fetch_from_cdn(const ModrinthConfig& config, const std::filesystem::path& instance_dir,
                                      http::Session& session) {
    const std::string& address = config.modrinthCdnUrl;
    // An empty address is refused before any request is made.
    if (address.empty()) return fail("DISABLE_MODRINTH_API is true but MODRINTH_CDN_URL is not set");
    log::info("Using direct CDN URL: " + address);

    auto target = instance_dir / file_name_from_address(address);
    log::info("Downloading mrpack directly from CDN to: " + path_text(target));

    if (auto downloaded = save_archive(session, address, target); !downloaded) {
        if (session.cancelled()) return fail(std::string(install_cancelled_text));
        return fail("Failed to download mrpack from CDN: " + downloaded.error());
    }
    if (auto opened = open_for_reading(target); !opened) {
        log::error("Failed to open downloaded modpack file: " + opened.error());
        return fail("Failed to open modpack file: " + opened.error());
    }
    // The CDN route reads no version data, so no version number is returned.
    return FetchedArchive{target, std::nullopt};
}

Result<FetchedArchive> fetch_latest(const Modpack& modpack, const std::filesystem::path& instance_dir,
                                    http::Session& session) {
    std::string address = endpoints().modrinth_api_base + "/project/" + modpack.id + "/version";
    println("Fetching modpack versions from URL: " + address);
    auto answer = get_api_json(session, address);
    if (!answer && session.cancelled()) return fail(std::string(install_cancelled_text));
    if (!answer) return answer.failure();
    if (!http::is_success(answer->status)) {
        return fail("API returned status code when fetching version: " + http::status_text(answer->status));
    }
    const Json& versions = answer->body;
    // Only the first element of the array the API returns is used. An empty array or one that is
    // not an array fails with the same text as a version without files.
    if (!versions.is_array() || versions.empty()) return fail("No files found in version response");
    return save_version_archive(versions.front(), instance_dir, session);
}

}  // namespace

// Skips every element that is not an object or whose "filename" is not a string. Returns the first
// element whose filename ends with mrpack_suffix, or null when there is none, including when files
// is empty.
const Json* first_mrpack_file(const Json& files) {
    for (const Json& file : files) {
        if (!file.is_object() || !file.contains("filename") || !file.at("filename").is_string()) continue;
        if (file.at("filename").get_ref<const std::string&>().ends_with(mrpack_suffix)) return &file;
    }
    return nullptr;
}

Result<FetchedArchive> download_version_archive(const std::string& version_url,
                                                const std::filesystem::path& instance_dir, http::Session& session) {
    auto answer = get_api_json(session, version_url);
    // Cancellation is tested only after a failed request, so a request that succeeded still leads
    // on to the download.
    if (!answer && session.cancelled()) return fail(std::string(install_cancelled_text));
    if (!answer) return answer.failure();
    if (!http::is_success(answer->status)) {
        return fail("API returned status code when fetching specific version: " + http::status_text(answer->status));
    }
    return save_version_archive(answer->body, instance_dir, session);
}

Result<FetchedArchive> fetch_modpack_archive(const Modpack& modpack, const std::filesystem::path& instance_dir,
                                             http::Session& session) {
    ModrinthConfig config = load_config();
    if (config.disableModrinthApi) return fetch_from_cdn(config, instance_dir, session);

    // Only the exact text "latest" picks the version list; any other text is used as a version in
    // the address.
    if (modpack.version == "latest") return fetch_latest(modpack, instance_dir, session);

    println("Using specific version from frontend: " + modpack.version);
    std::string address = endpoints().modrinth_api_base + "/project/" + modpack.id + "/version/" + modpack.version;
    println("Version URL: " + address);
    return download_version_archive(address, instance_dir, session);
}

}  // namespace tess
