// The first phase of an installation: new installation, update or downgrade; the instance and
// pack directories; the content directories emptied for the pack to fill again.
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
};

// The version_number of <instance>/mrpack_meta.json when it is a JSON string. A missing,
// unreadable (logged) or invalid file gives none.
std::optional<std::string> read_existing_version(const std::filesystem::path& instance_dir);

// Decides the kind of run, sends its status events through `events`, removes the loader
// directory versions/<id> on a downgrade, creates the instance and pack directories, and
// removes and recreates mods, resourcepacks and shaderpacks (and config on a downgrade). A
// content directory that cannot be removed gives an error log line and a warning event, and
// the preparation goes on. Failures: "Error creating directories" (instance directory),
// "Error creating .pack directory".
Result<PreparedInstance> prepare_instance(const Modpack& modpack, std::optional<bool> is_update_mode,
                                          const std::filesystem::path& game_dir, EventSink& events);

}  // namespace tess
