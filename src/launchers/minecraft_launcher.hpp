// The Minecraft Launcher: its profiles file, the profile check, and starting it.
#pragma once

#include <string>
#include <vector>

#include "launchers/launcher_adapter.hpp"

namespace tess {

class MinecraftLauncherAdapter final : public LauncherAdapter {
public:
    // The icon places default to the installer's own; tests hand in others.
    MinecraftLauncherAdapter();
    explicit MinecraftLauncherAdapter(std::vector<std::string> icon_candidates);

    Status install_profile(const Modpack& modpack, const std::string& game_path,
                           const std::string& instance_name) override;
    Result<bool> check_profile(const std::string& game_path, const std::string& instance_name) override;
    // Starts the launcher once the instance folder under the default Minecraft directory is
    // there. Windows: launcher.exe in that directory, else the Store build through
    // explorer.exe. Elsewhere: the minecraft-launcher program found on PATH.
    Status launch(const std::string& game_path, const std::string& instance_name) override;

private:
    std::vector<std::string> icon_candidates_;
};

}  // namespace tess
