// The commands that reach the game launcher: launch_modpack, check_launcher_profile and
// repair_launcher_profile.
#pragma once

#include <optional>
#include <string>

#include "main/command_bridge.hpp"

namespace tess {

void register_launcher_commands(CommandTable& table);

// An optional text as the log shows it: None, or Some("text").
std::string debug_form(const std::optional<std::string>& text);

}  // namespace tess
