// check_modpack_metadata and fix_metadata_version.
#pragma once

#include "bridge/command_bridge.hpp"

namespace tess {

void register_metadata_commands(CommandTable& table);

}  // namespace tess
