// The two commands that run an installation or a pack download: install_modpack and
// download_mrpack_file. Both clear the cancellation flag when they start and hand it down.
#pragma once

#include "bridge/command_bridge.hpp"

namespace tess {

void register_install_commands(CommandTable& table);

}  // namespace tess
