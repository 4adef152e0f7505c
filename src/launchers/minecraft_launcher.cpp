/*
 * Implements the launcher adapter for the Minecraft Launcher: profile install and check are
 * delegated to the launcher_profiles functions, and launch checks the instance folder before
 * handing off to the platform's start routine. The icon candidate list is fixed at construction
 * and passed on every install.
 */
#include "launchers/minecraft_launcher.hpp"

#include "launchers/directories.hpp"
#include "launchers/launcher_profiles.hpp"
#include "launchers/profile_icon.hpp"
#include "model/instance_layout.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "platform/platform.hpp"
#include "utils/console.hpp"
#include "utils/path_join.hpp"

namespace tess {

// The default list comes from profile_icon_candidates and is copied into the adapter once, so
// later installs reuse it.
MinecraftLauncherAdapter::MinecraftLauncherAdapter() : icon_candidates_(profile_icon_candidates()) {}

MinecraftLauncherAdapter::MinecraftLauncherAdapter(std::vector<std::string> icon_candidates)
    : icon_candidates_(std::move(icon_candidates)) {}

Status MinecraftLauncherAdapter::install_profile(const Modpack& modpack, const std::string& game_path,
                                                 const std::string& instance_name) {
    // The adapter holds no state but the icon list, so repeated calls behave the same.
    return install_launcher_profile(modpack, game_path, instance_name, icon_candidates_);
}

Result<bool> MinecraftLauncherAdapter::check_profile(const std::string& game_path, const std::string& instance_name) {
    return launcher_profile_exists(game_path, instance_name);
}

Status MinecraftLauncherAdapter::launch(const std::string& game_path, const std::string& instance_name) {
    println("Launching modpack with instance name: " + instance_name);
    println("Minecraft directory: " + game_path);
    // The same layout rule as the profile's gameDir, so launch looks for the folder that
    // install_profile pointed the profile at.
    const std::string instance_path = InstanceLayout::instance_dir_text(game_path, instance_name);
    println("Instance path: " + instance_path);
    // The folder is required before starting anything, so a launcher is never opened for an
    // instance that has not been installed.
    if (!attributes_readable(path_from_text(instance_path))) return fail("Instance directory not found: " + instance_path);

    // Only the game path is passed on; the instance name is used just for the check above.
    return platform::start_minecraft_launcher(game_path);
}

}  // namespace tess
