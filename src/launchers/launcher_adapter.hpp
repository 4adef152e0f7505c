// The launcher adapter: how the back end installs a profile, checks for one, or launches, for
// the launcher type that the player chose.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/modpack_record.hpp"
#include "utils/result.hpp"

namespace tess {

class LauncherAdapter {
public:
    virtual ~LauncherAdapter() = default;
    // Creates or refreshes the instance's profile.
    virtual Status install_profile(const Modpack& modpack, const std::string& game_path,
                                   const std::string& instance_name) = 0;
    // Tells whether a profile points at the instance.
    virtual Result<bool> check_profile(const std::string& game_path, const std::string& instance_name) = 0;
    // Starts the launcher for the instance in the given Minecraft directory.
    virtual Status launch(const std::string& game_path, const std::string& instance_name) = 0;
};

// Exactly "modrinth" selects the Modrinth App adapter; every other text the Minecraft Launcher.
std::unique_ptr<LauncherAdapter> make_launcher_adapter(std::string_view launcher_type);

}  // namespace tess
