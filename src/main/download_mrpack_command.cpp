/*
 * Implements download_mrpack_file, which saves a pack's .mrpack archive into a chosen folder by
 * one of two routes. With the Modrinth API disabled in the config, it streams the configured CDN
 * address. Otherwise it asks the API for the version record, picks the .mrpack entry from it and
 * streams that. Both routes end in stream_to_file, which writes through a ChunkFile, emits
 * total-filesize, install-progress and install-done events, and checks the shared cancellation
 * flag before each chunk. The command clears that flag at its start, so only a cancel issued
 * during this call stops it.
 */
#include "main/download_mrpack_command.hpp"

#include <filesystem>
#include <optional>

#include "downloader/chunk_file.hpp"
#include "downloader/http_client.hpp"
#include "installation/install_events.hpp"
#include "installation/modpack_record.hpp"
#include "installation/pack_download.hpp"
#include "main/cancellation.hpp"
#include "main/config.hpp"
#include "main/endpoints.hpp"
#include "main/logging.hpp"
#include "platform/platform.hpp"
#include "utils/file_name.hpp"
#include "utils/file_system.hpp"
#include "utils/path_text.hpp"

namespace tess {
namespace {

constexpr const char* cancelled_text = "Download cancelled by user";

// The texts in which the two modes differ.
struct StreamTexts {
    const char* request_error;  // the request got no answer
    const char* status_error;   // the answer's status is not 200 to 299 (followed by "HTTP <status>")
    const char* chunk_error;    // the body broke off
    const char* completed;      // followed by the byte count
};

// Apart from naming the CDN, the two text sets match word for word, so the log shows which route a
// message came from.
constexpr StreamTexts cdn_texts{"Error downloading file from CDN: ", "Failed to download file from CDN: HTTP ",
                                "Error downloading chunk from CDN: ", "Download completed successfully from CDN: "};
constexpr StreamTexts api_texts{"Error downloading file: ", "Failed to download file: HTTP ", "Error downloading chunk: ",
                                "Download completed successfully: "};

// Events that cannot be sent never matter here.
void send(EventSink& events, std::string_view name, const Json& payload) { (void)events.emit(name, payload); }

// create_directories also succeeds when the folder already exists, so a repeated download into the
// same folder passes this step.
Status create_target_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("Failed to create target directory: " + os_error_text(ec));
    return {};
}

// GETs the file and writes its body chunk by chunk. In CDN mode `file` is still closed: it is
// created once the answer is known good (`create_on_answer`), after the announced size is sent.
Result<Json> stream_to_file(const std::string& url, const std::filesystem::path& target, ChunkFile& file,
                            bool create_on_answer, const StreamTexts& texts, EventSink& events) {
    std::optional<std::string> failure;
    std::uint64_t written = 0;

    // Returning false aborts the transfer, and failure records the reason for the checks after
    // get_streamed. For example, a 404 answer yields status_error followed by the status text of
    // 404.
    auto on_headers = [&](long status, std::optional<std::uint64_t> content_length) {
        if (!http::is_success(status)) {
            failure = texts.status_error + http::status_text(status);
            return false;
        }
        if (create_on_answer) {
            // A missing or zero Content-Length sends no total-filesize event, so in CDN mode the
            // front end then has no total. The file is created only after the status has passed.
            if (content_length && *content_length != 0) send(events, event_total_filesize, total_filesize_payload(*content_length));
            if (auto created = file.create(target); !created) {
                failure = "Failed to create file: " + created.error();
                return false;
            }
        }
        return true;
    };
    // The cancellation flag is checked before each write, so a cancel takes effect within one
    // chunk. written adds up the bytes for the completion log, while each progress event carries
    // only this chunk's size.
    auto on_chunk = [&](std::string_view chunk) {
        if (is_cancelled()) {
            log::info("Download cancelled during streaming");
            failure = cancelled_text;
            return false;
        }
        if (auto ok = file.write(chunk); !ok) {
            failure = "Error writing to file: " + ok.error();
            log::error(*failure);
            return false;
        }
        written += chunk.size();
        send(events, event_install_progress, download_progress_payload(chunk.size()));
        return true;
    };

    auto result = http::get_streamed(url, on_headers, on_chunk);
    // A reason set by a callback is checked first, because it explains the abort better than the
    // transport's own report of it.
    if (failure) {
        file.close();
        return fail(*failure);
    }
    // response_started being false means no answer began at all, which is reported with
    // request_error. The branch below covers a body that broke off partway.
    if (result.failure && !result.failure->response_started) {
        file.close();
        std::string text = texts.request_error + result.failure->message;
        log::error(text);
        return fail(text);
    }
    if (result.failure) {
        file.close();
        // The flag may have been set after the last chunk callback ran, so a broken body is
        // reported as a cancellation whenever the flag is set by now.
        if (is_cancelled()) {
            log::info("Download cancelled during streaming");
            return fail(cancelled_text);
        }
        std::string text = texts.chunk_error + result.failure->message;
        log::error(text);
        return fail(text);
    }
    // On success, install-done goes out with finished true and errors false, and the command
    // answers with the saved file's path as text.
    log::info(texts.completed + std::to_string(written) + " bytes");
    send(events, event_install_done, install_succeeded_payload());
    file.close();
    return Json(path_text(target));
}

Result<Json> download_from_cdn(const ModrinthConfig& config, const std::filesystem::path& target_dir, EventSink& events) {
    const std::string& address = config.modrinthCdnUrl;
    // A missing CDN address fails before any folder or file is created.
    if (address.empty()) return fail("VITE_DISABLE_MODRINTH_API is true but VITE_MODRINTH_CDN_URL is not set");
    log::info("Using direct CDN URL: " + address);

    // In CDN mode the saved file's name comes from the address itself.
    std::string name = file_name_from_address(address);
    if (auto made = create_target_dir(target_dir); !made) return made.failure();
    auto target = target_dir / name;
    log::info("Saving file to: " + path_text(target));

    ChunkFile file;
    return stream_to_file(address, target, file, /*create_on_answer=*/true, cdn_texts, events);
}

// The version to ask the API for: VITE_MODPACK_VERSION when it is set to a non-empty text.
std::string api_version(const Modpack& modpack) {
    auto forced = platform::get_env("VITE_MODPACK_VERSION");
    // A value that is empty or not valid UTF-8 is ignored, and the record's version is used
    // instead, which may be "latest".
    if (forced && !forced->empty() && is_valid_utf8(*forced)) return *forced;
    return modpack.version;
}

struct ChosenFile {
    std::string url;
    std::string filename;
    std::uint64_t size = 0;
};

// The record must hold a files array, a .mrpack entry within it with a string url, and a
// non-negative integer size. The size is accepted as unsigned or as a signed value of at least
// zero, so a negative or fractional size fails.
Result<ChosenFile> choose_file(const Json& version) {
    if (!version.is_object() || !version.contains("files") || !version.at("files").is_array()) {
        return fail("Invalid version data: 'files' array not found");
    }
    const Json* chosen = first_mrpack_file(version.at("files"));
    if (chosen == nullptr) return fail("No .mrpack file found for this version");
    if (!chosen->contains("url") || !chosen->at("url").is_string()) return fail("Invalid .mrpack file data: 'url' not found");
    const Json& size = chosen->contains("size") ? chosen->at("size") : Json();
    bool size_ok = size.is_number_unsigned() || (size.is_number_integer() && size.get<std::int64_t>() >= 0);
    if (!size_ok) return fail("Invalid .mrpack file data: 'size' not found or invalid");
    return ChosenFile{chosen->at("url").get<std::string>(), chosen->at("filename").get<std::string>(), size.get<std::uint64_t>()};
}

Result<Json> download_from_api(const Modpack& modpack, const std::filesystem::path& target_dir, EventSink& events) {
    std::string version = api_version(modpack);
    log::info("Using modpack ID: " + modpack.id + " with version: " + version);
    // For example, id "abc" with version "1.2" gives <api base>/project/abc/version/1.2.
    std::string address = endpoints().modrinth_api_base + "/project/" + modpack.id + "/version/" + version;
    log::info("Fetching version info from: " + address);

    // Cancellation is also checked between steps, so a cancel before the request or after parsing
    // ends the command before any file is created.
    if (is_cancelled()) return fail(cancelled_text);
    auto response = http::get(address);
    if (!response) {
        std::string text = "Error fetching version info: " + response.error();
        log::error(text);
        return fail(text);
    }
    if (!http::is_success(response->status)) return fail("Failed to fetch version info: HTTP " + http::status_text(response->status));
    auto parsed = parse_json(response->body);
    if (!parsed) {
        std::string text = "Error parsing version info response: " + parsed.error();
        log::error(text);
        return fail(text);
    }
    if (is_cancelled()) return fail(cancelled_text);

    auto chosen = choose_file(*parsed);
    if (!chosen) return chosen.failure();
    // In API mode the total comes from the version record rather than from the response header,
    // and it is sent even when it is zero.
    send(events, event_total_filesize, total_filesize_payload(chosen->size));
    log::info("Downloading .mrpack file from: " + chosen->url);
    log::info("File size: " + std::to_string(chosen->size) + " bytes");

    if (auto made = create_target_dir(target_dir); !made) return made.failure();
    // Only the last path component of the record's filename is used as the saved file's name.
    auto target = target_dir / last_path_component(chosen->filename);
    log::info("Saving file to: " + path_text(target));
    if (is_cancelled()) return fail(cancelled_text);

    // The file is created before it is requested: a failed request leaves it empty.
    ChunkFile file;
    if (auto created = file.create(target); !created) return fail("Failed to create file: " + created.error());
    // create_on_answer is false here because the file was already created above.
    return stream_to_file(chosen->url, target, file, /*create_on_answer=*/false, api_texts, events);
}

}  // namespace

// modpack may be a full record or a plain id string; targetDir is read as text and becomes a path.
CommandResult download_mrpack_file(CommandCall& call) {
    Json argument = call.any("modpack");
    std::filesystem::path target_dir = call.text("targetDir");

    // The shared flag is cleared before anything else, so a cancel left over from an earlier run
    // cannot stop this one.
    cancellation_flag().store(false);
    auto read = read_modpack_argument(argument);
    if (!read) return read.failure();
    const Modpack& modpack = read->modpack;

    log::info("Downloading .mrpack file for modpack: " + modpack.name);
    // A zero-byte progress event tells the front end that the download has begun, before any
    // network call is made.
    send(call.events(), event_install_progress, download_progress_payload(0));

    ModrinthConfig config = load_config();
    // On the CDN route the modpack record feeds only the log line above; the address and file name
    // come from the config.
    if (config.disableModrinthApi) return download_from_cdn(config, target_dir, call.events());
    return download_from_api(modpack, target_dir, call.events());
}

void register_download_mrpack_command(CommandTable& table) {
    table.add("download_mrpack_file", CommandKind::async, download_mrpack_file);
}

}  // namespace tess
