// The pack-only download for players of the Modrinth App: the .mrpack of the wanted version
// saved into a folder, reported through the installation events.
#pragma once

#include <filesystem>
#include <string>

#include "model/cancel_check.hpp"
#include "model/event_sink.hpp"
#include "model/modpack_record.hpp"
#include "utils/result.hpp"

namespace tess {

// Saves the archive into `target_dir` (created when missing) from the CDN address of the
// settings, or through the Modrinth API (VITE_MODPACK_VERSION, when set, names the version).
// Sends "install-progress" per chunk, "total-filesize" once the size is known and
// "install-done" on success. Gives the saved file's path as text. A failure while
// `cancelled` answers true is "Download cancelled by user".
Result<std::string> download_mrpack(const Modpack& modpack, const std::filesystem::path& target_dir, EventSink& events,
                                    const CancelCheck& cancelled);

}  // namespace tess
