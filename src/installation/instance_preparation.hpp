// The first phase of an installation: new installation, update or downgrade, its status events,
// and the instance and pack directories. Nothing of the player's is removed here: the content
// directories are cleaned only once the new pack is ready to go in (content_cleaning.hpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "model/event_sink.hpp"
#include "model/modpack_record.hpp"
#include "utils/result.hpp"

namespace tess {

struct PreparedInstance {
    std::filesystem::path instance_dir;  // <game dir>/instances/tessarine
    std::filesystem::path pack_dir;      // <instance dir>/.pack
    bool is_update = false;
    bool is_downgrade = false;
    std::optional<std::string> existing_version;  // version_number of mrpack_meta.json
    // On a downgrade: versions/<id> was moved here, to be put back should the run fail.
    std::optional<std::filesystem::path> set_aside_loader_dir;
};

// The version_number of <instance>/mrpack_meta.json when it is a JSON string. A missing,
// unreadable (logged) or invalid file gives none.
std::optional<std::string> read_existing_version(const std::filesystem::path& instance_dir);

// Decides the kind of run, sends its status events through `events` (the announcement, then
// the cleaning message), takes the loader directory versions/<id> away on a downgrade (moved
// into the instance's staging folder; removed when it cannot be moved), and creates the
// instance and pack directories. Failures: "Error creating directories" (instance directory),
// "Error creating .pack directory".
Result<PreparedInstance> prepare_instance(const Modpack& modpack, std::optional<bool> is_update_mode,
                                          const std::filesystem::path& game_dir, EventSink& events);

}  // namespace tess
