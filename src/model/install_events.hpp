// The three events that report an installation or a pack download, and their payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/event_sink.hpp"
#include "utils/json.hpp"

namespace tess {

inline constexpr std::string_view event_install_progress = "install-progress";
inline constexpr std::string_view event_total_filesize = "total-filesize";
inline constexpr std::string_view event_install_done = "install-done";

// The failure text of an installation that the player cancelled.
inline constexpr std::string_view install_cancelled_text = "Installation cancelled by user";

// InstallStatus: {"progress": 5, "message": ..., "file": ""}
Json install_status_payload(std::string_view message);
// DownloadProgress: {"bytes": n}, the size of the chunk just written.
Json download_progress_payload(std::uint64_t bytes);
// TotalFilesize: {"total_bytes": n}
Json total_filesize_payload(std::uint64_t total_bytes);
// InstallDone: {"finished", "errors"[, "error_message"]}; no message, no key.
Json install_done_payload(bool finished, bool errors, std::optional<std::string> error_message);

// The two outcomes that the installation reports.
Json install_succeeded_payload();
Json install_failed_payload(std::string message);

}  // namespace tess
