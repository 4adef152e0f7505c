// Making room for a new pack in mods, resourcepacks and shaderpacks (and config on a
// downgrade), once the new pack is ready to go in. Only the files that the previous
// installation placed there go: the player's own files stay.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/event_sink.hpp"

namespace tess {

// `previous_paths` is the previous installation's .changed_paths. When there is one, every
// entry of it inside mods, resourcepacks or shaderpacks that is a file (or a link) is removed,
// with the folders it leaves empty below those three; nothing else is touched. Without one,
// the three folders are removed whole, since nothing tells the pack's files from others. On a
// downgrade config is removed whole in either case. A folder that cannot be removed gives an
// error log line and the warning event "AVISO: No se pudo eliminar completamente carpeta
// <name>. La instalación continuará."; the installation goes on. Every folder of the list is
// (re)created afterwards.
void clean_content_directories(const std::filesystem::path& instance_dir,
                               const std::optional<std::vector<std::string>>& previous_paths, bool is_downgrade,
                               EventSink& events);

}  // namespace tess
