// The installer's fifteen commands, registered in one table.
#pragma once

#include "bridge/command_bridge.hpp"

namespace tess {

void register_all_commands(CommandTable& table);

}  // namespace tess
