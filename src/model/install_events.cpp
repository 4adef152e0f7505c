/*
 * Builds the JSON payloads of the installation events as fresh objects whose keys the front end
 * reads. The success and failure helpers are fixed forms of install_done_payload.
 */
#include "model/install_events.hpp"

namespace tess {

Json install_status_payload(std::string_view message) {
    Json payload = Json::object();
    // The status payload always reports progress 5 and an empty file, whatever the message says.
    payload["progress"] = 5;
    payload["message"] = message;
    payload["file"] = "";
    return payload;
}

Json download_progress_payload(std::uint64_t bytes) {
    Json payload = Json::object();
    payload["bytes"] = bytes;
    return payload;
}

Json total_filesize_payload(std::uint64_t total_bytes) {
    Json payload = Json::object();
    payload["total_bytes"] = total_bytes;
    return payload;
}

Json install_done_payload(bool finished, bool errors, std::optional<std::string> error_message) {
    Json payload = Json::object();
    payload["finished"] = finished;
    payload["errors"] = errors;
    // Without a message the key is left out entirely rather than set to null.
    if (error_message) payload["error_message"] = std::move(*error_message);
    return payload;
}

Json install_succeeded_payload() { return install_done_payload(true, false, std::nullopt); }
Json install_failed_payload(std::string message) { return install_done_payload(false, true, std::move(message)); }

}  // namespace tess
