// The commands that reach the game launcher: launch_modpack, check_launcher_profile and
// repair_launcher_profile.
#pragma once

#include "bridge/command_bridge.hpp"

namespace tess {

void register_launcher_commands(CommandTable& table);

}  // namespace tess
