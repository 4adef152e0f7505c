// install_modpack: installs, updates or reinstalls the modpack into <game>/instances/tessarine
// and reports every stage through the installation events.
#pragma once

#include <filesystem>
#include <optional>

#include "model/cancel_check.hpp"
#include "model/event_sink.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

// Runs the whole installation. Fails only when the modpack argument cannot be read; every later
// failure is reported through an install-done event and the call still succeeds. `cancelled` is
// asked at the installation's cancellation points.
Status install_modpack(const Json& modpack_argument, const std::filesystem::path& game_dir,
                       std::optional<bool> is_update_mode, EventSink& events, const CancelCheck& cancelled);

}  // namespace tess
