/*
 * Fetches a pack's .mrpack archive into a folder for download_mrpack, taking one of two routes
 * chosen by the loaded settings. When the Modrinth API is disabled it streams straight from the
 * configured CDN address. Otherwise it first reads the version object from the API and streams the
 * first .mrpack file listed there. Both routes end in the local stream_to_file, which writes into
 * a part file, renames it to the target and only then sends "install-done". The one cancel check
 * is shared by the HTTP session, the stream steps and the explicit checks between the API steps.
 */
#include "installation/mrpack_download.hpp"

#include <filesystem>
#include <optional>

#include "installation/pack_download.hpp"
#include "model/install_events.hpp"
#include "model/modpack_record.hpp"
#include "net/chunk_file.hpp"
#include "net/download_files.hpp"
#include "net/http_client.hpp"
#include "net/stream_to_file.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "platform/platform.hpp"
#include "runtime/config.hpp"
#include "runtime/endpoints.hpp"
#include "runtime/logging.hpp"
#include "utils/file_name.hpp"
#include "utils/path_text.hpp"

namespace tess {
namespace {

// Every cancelled path in this file fails with this text, whether the cancel is noticed before a
// request or while streaming.
constexpr const char* cancelled_text = "Download cancelled by user";

// The texts in which the two modes differ.
struct StreamTexts {
    // Each text is a prefix: the stream's detail, the status text or the byte count is appended to
    // it.
    const char* request_error;  // the request got no answer
    const char* status_error;   // the answer's status is not 200 to 299 (followed by "HTTP <status>")
    const char* chunk_error;    // the body broke off
    const char* completed;      // followed by the byte count
};

constexpr StreamTexts cdn_texts{"Error downloading file from CDN: ", "Failed to download file from CDN: HTTP ",
                                "Error downloading chunk from CDN: ", "Download completed successfully from CDN: "};
constexpr StreamTexts api_texts{"Error downloading file: ", "Failed to download file: HTTP ",
                                "Error downloading chunk: ", "Download completed successfully: "};

// Events that cannot be sent never matter here.
void send(EventSink& events, std::string_view name, const Json& payload) { (void)events.emit(name, payload); }

Status create_target_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("Failed to create target directory: " + os_error_text(ec));
    return {};
}

// GETs the file and writes its body chunk by chunk into <target>.part, renamed to the target
// once the whole body is in. A failure or a cancellation removes the part file, so that no
// half archive ever carries the final name. In CDN mode `file` is still closed: it is created
// once the answer is known good (`create_on_answer`), after the announced size is sent.
Result<std::string> stream_to_file(http::Session& session, const std::string& url, const std::filesystem::path& target,
                                   net::ChunkFile& file, bool create_on_answer,
                                   std::optional<std::uint64_t> expected_size, const StreamTexts& texts,
                                   EventSink& events, const CancelCheck& cancelled) {
    // The body goes to the part path. The final rename is skipped when that path equals the
    // target.
    const auto part = part_file_path(target);
    net::StreamSteps steps;
    // Only CDN mode installs this hook. An absent or zero Content-Length sends no total, because
    // the size is not known any other way there. API mode has already sent the size taken from the
    // version data.
    if (create_on_answer) {
        steps.on_answer = [&](std::optional<std::uint64_t> content_length) -> Status {
            if (content_length && *content_length != 0)
                send(events, event_total_filesize, total_filesize_payload(*content_length));
            return {};
        };
    }
    steps.cancelled = cancelled;
    // Each chunk the stream reports sends one "install-progress" event built from the byte count
    // it passes.
    steps.on_chunk = [&](std::size_t bytes) { send(events, event_install_progress, download_progress_payload(bytes)); };
    // Set only in API mode, from the version's declared size. A body of another length ends as
    // wrong_size and is reported with the chunk text. In CDN mode it is empty and no length is
    // checked.
    steps.expected_size = expected_size;

    auto outcome = net::stream_to_file(session, url, part, file, create_on_answer, steps);
    // Every failure removes the part file, ignoring any error from that removal. Write, request
    // and body failures are also logged; status, refusal, open and cancel failures are not.
    auto failed = [&](std::string text, bool log_it) -> Result<std::string> {
        std::error_code ec;
        std::filesystem::remove(part, ec);
        if (log_it) log::error(text);
        return fail(std::move(text));
    };
    switch (outcome.end) {
        case net::StreamEnd::completed: break;
        case net::StreamEnd::bad_status: return failed(texts.status_error + http::status_text(outcome.status), false);
        case net::StreamEnd::refused: return failed(outcome.detail, false);
        case net::StreamEnd::open_failed: return failed("Failed to create file: " + outcome.detail, false);
        case net::StreamEnd::write_failed: return failed("Error writing to file: " + outcome.detail, true);
        case net::StreamEnd::cancelled:
            log::info("Download cancelled during streaming");
            return failed(cancelled_text, false);
        case net::StreamEnd::no_response:
        case net::StreamEnd::client_unavailable: return failed(texts.request_error + outcome.detail, true);
        case net::StreamEnd::body_broken:
        case net::StreamEnd::wrong_size: return failed(texts.chunk_error + outcome.detail, true);
    }
    std::error_code ec;
    // When part and target are the same path, ec stays clear and the file is accepted as it is.
    if (part != target) std::filesystem::rename(part, target, ec);
    // A failed rename is reported like a write failure and also removes the part file.
    if (ec) return failed("Error writing to file: " + os_error_text(ec), true);
    log::info(texts.completed + std::to_string(outcome.bytes) + " bytes");
    // "install-done" is sent only after the rename, so it never announces a file that still has
    // the part name.
    send(events, event_install_done, install_succeeded_payload());
    return path_text(target);
}

Result<std::string> download_from_cdn(const ModrinthConfig& config, const std::filesystem::path& target_dir,
                                      EventSink& events, const CancelCheck& cancelled) {
    const std::string& address = config.modrinthCdnUrl;
    // An empty CDN address is refused before any folder is created or any request is made.
    if (address.empty()) return fail("VITE_DISABLE_MODRINTH_API is true but VITE_MODRINTH_CDN_URL is not set");
    log::info("Using direct CDN URL: " + address);

    // The saved file takes its name from the CDN address itself; no version data exists in this
    // mode.
    std::string name = file_name_from_address(address);
    if (auto made = create_target_dir(target_dir); !made) return made.failure();
    auto target = target_dir / name;
    log::info("Saving file to: " + path_text(target));

    http::Session session(cancelled);
    net::ChunkFile file;
    // No expected size is passed, so the only size the front end learns is the Content-Length sent
    // from the on_answer hook.
    return stream_to_file(session, address, target, file, /*create_on_answer=*/true, std::nullopt, cdn_texts, events,
                          cancelled);
}

// The version to ask the API for: VITE_MODPACK_VERSION when it is set to a non-empty text.
std::string api_version(const Modpack& modpack) {
    auto forced = platform::get_env("VITE_MODPACK_VERSION");
    // The override is used only when it is set, non-empty and valid UTF-8; otherwise the modpack's
    // own version is used.
    if (forced && !forced->empty() && is_valid_utf8(*forced)) return *forced;
    return modpack.version;
}

struct ChosenFile {
    std::string url;
    std::string filename;
    std::uint64_t size = 0;
};

// Checks that "files" is an array and takes its first .mrpack file. That file needs a string "url"
// and an integer "size" of 0 or more: a size of -1 or 1.5 is refused, a size of 0 is accepted.
// "filename" needs no check, because first_mrpack_file only returns entries whose filename is a
// string.
Result<ChosenFile> choose_file(const Json& version) {
    if (!version.is_object() || !version.contains("files") || !version.at("files").is_array()) {
        return fail("Invalid version data: 'files' array not found");
    }
    const Json* chosen = first_mrpack_file(version.at("files"));
    if (chosen == nullptr) return fail("No .mrpack file found for this version");
    if (!chosen->contains("url") || !chosen->at("url").is_string())
        return fail("Invalid .mrpack file data: 'url' not found");
    // A missing "size" becomes a null value, which fails both tests on the next line.
    const Json& size = chosen->contains("size") ? chosen->at("size") : Json();
    // A signed integer is accepted when it is not negative, so a size parsed as a signed 4096
    // passes just like an unsigned 4096.
    bool size_ok = size.is_number_unsigned() || (size.is_number_integer() && size.get<std::int64_t>() >= 0);
    if (!size_ok) return fail("Invalid .mrpack file data: 'size' not found or invalid");
    return ChosenFile{chosen->at("url").get<std::string>(), chosen->at("filename").get<std::string>(),
                      size.get<std::uint64_t>()};
}

Result<std::string> download_from_api(const Modpack& modpack, const std::filesystem::path& target_dir,
                                      EventSink& events, const CancelCheck& cancelled) {
    std::string version = api_version(modpack);
    log::info("Using modpack ID: " + modpack.id + " with version: " + version);
    std::string address = endpoints().modrinth_api_base + "/project/" + modpack.id + "/version/" + version;
    log::info("Fetching version info from: " + address);

    // Cancellation is checked before the version request, after parsing and before the part file
    // is made, so a cancel between steps starts no further work.
    if (cancelled()) return fail(cancelled_text);
    http::Session session(cancelled);
    auto response = session.get(address);
    // A request that fails while the cancel check answers true is reported as a cancellation, not
    // as a fetch error.
    if (!response && cancelled()) return fail(cancelled_text);
    if (!response) {
        std::string text = "Error fetching version info: " + response.error();
        log::error(text);
        return fail(text);
    }
    // A status outside 200 to 299 is not logged, unlike the request and parse failures around it.
    if (!http::is_success(response->status))
        return fail("Failed to fetch version info: HTTP " + http::status_text(response->status));
    auto parsed = parse_json(response->body);
    if (!parsed) {
        std::string text = "Error parsing version info response: " + parsed.error();
        log::error(text);
        return fail(text);
    }
    if (cancelled()) return fail(cancelled_text);

    auto chosen = choose_file(*parsed);
    if (!chosen) return chosen.failure();
    // The total comes from the version data and is sent before the folder exists, so it reaches
    // the front end even if the folder cannot be created.
    send(events, event_total_filesize, total_filesize_payload(chosen->size));
    log::info("Downloading .mrpack file from: " + chosen->url);
    log::info("File size: " + std::to_string(chosen->size) + " bytes");

    if (auto made = create_target_dir(target_dir); !made) return made.failure();
    // Only the last path component of the API's filename is used to name the file inside
    // target_dir.
    auto target = target_dir / last_path_component(chosen->filename);
    log::info("Saving file to: " + path_text(target));
    if (cancelled()) return fail(cancelled_text);

    // The part file is created before it is requested, so that a folder that cannot take it
    // fails before any transfer.
    net::ChunkFile file;
    if (auto created = file.create(part_file_path(target)); !created)
        return fail("Failed to create file: " + created.error());
    return stream_to_file(session, chosen->url, target, file, /*create_on_answer=*/false, chosen->size, api_texts,
                          events, cancelled);
}

}  // namespace

Result<std::string> download_mrpack(const Modpack& modpack, const std::filesystem::path& target_dir, EventSink& events,
                                    const CancelCheck& cancelled) {
    log::info("Downloading .mrpack file for modpack: " + modpack.name);
    // A progress event of 0 is sent before the settings are even read, on either route.
    send(events, event_install_progress, download_progress_payload(0));

    ModrinthConfig config = load_config();
    if (config.disableModrinthApi) return download_from_cdn(config, target_dir, events, cancelled);
    return download_from_api(modpack, target_dir, events, cancelled);
}

}  // namespace tess
