#pragma once

#include "bridge/command_bridge.hpp"

namespace tess {

// get_minecraft_directory, get_downloads_directory, get_log_file_path, get_log_content,
// get_env_var, path_join and directory_exists.
void register_utility_commands(CommandTable& table);

}  // namespace tess
