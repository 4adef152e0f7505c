// The two commands that run an installation or a pack download: install_modpack and
// download_mrpack_file. Both take the run slot for their work (bridge/run_slot.hpp), which
// refuses them while another run holds it and decides whether an earlier cancellation still
// counts, and hand the cancellation flag down.
#pragma once

#include "bridge/command_bridge.hpp"

namespace tess {

void register_install_commands(CommandTable& table);

}  // namespace tess
