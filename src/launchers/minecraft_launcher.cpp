#include "launchers/minecraft_launcher.hpp"

#include "launchers/launcher_profiles.hpp"
#include "launchers/profile_icon.hpp"
#include "platform/platform.hpp"
#include "utils/console.hpp"
#include "utils/directories.hpp"
#include "utils/file_system.hpp"
#include "utils/path_join.hpp"

namespace tess {

MinecraftLauncherAdapter::MinecraftLauncherAdapter() : icon_candidates_(profile_icon_candidates()) {}

MinecraftLauncherAdapter::MinecraftLauncherAdapter(std::vector<std::string> icon_candidates)
    : icon_candidates_(std::move(icon_candidates)) {}

Status MinecraftLauncherAdapter::install_profile(const Modpack& modpack, const std::string& game_path,
                                                 const std::string& instance_name) {
    return install_launcher_profile(modpack, game_path, instance_name, icon_candidates_);
}

Result<bool> MinecraftLauncherAdapter::check_profile(const std::string& game_path, const std::string& instance_name) {
    return launcher_profile_exists(game_path, instance_name);
}

Status MinecraftLauncherAdapter::launch(const std::string& instance_name) {
    println("Launching modpack with instance name: " + instance_name);
    auto minecraft_dir = minecraft_directory();
    if (!minecraft_dir) return minecraft_dir.failure();
    println("Minecraft directory: " + *minecraft_dir);
    const std::string instance_path = join_path(join_path(*minecraft_dir, "instances"), instance_name);
    println("Instance path: " + instance_path);
    if (!attributes_readable(instance_path)) return fail("Instance directory not found: " + instance_path);

#ifdef _WIN32
    const std::string desktop_launcher = join_path(*minecraft_dir, "launcher.exe");
    if (attributes_readable(desktop_launcher)) {
        const std::u8string utf8(desktop_launcher.begin(), desktop_launcher.end());
        return platform::start_detached(std::filesystem::path(utf8), {});
    }
    return platform::start_detached("explorer.exe", {"shell:appsFolder\\Microsoft.4297127D64EC6_8wekyb3d8bbwe!Minecraft"});
#else
    auto program = platform::find_program("minecraft-launcher");
    if (!program) return fail("Minecraft Launcher not found: no minecraft-launcher program on PATH");
    return platform::start_detached(*program, {});
#endif
}

}  // namespace tess
