/*
 * Picks the concrete launcher adapter for a launcher type, with the Minecraft Launcher as the
 * fallback for any unknown or empty type.
 */
#include "launchers/launcher_adapter.hpp"

#include "launchers/minecraft_launcher.hpp"
#include "launchers/modrinth_launcher.hpp"

namespace tess {

std::unique_ptr<LauncherAdapter> make_launcher_adapter(std::string_view launcher_type) {
    if (launcher_type == launcher_modrinth) return std::make_unique<ModrinthLauncherAdapter>();
    return std::make_unique<MinecraftLauncherAdapter>();
}

}  // namespace tess
