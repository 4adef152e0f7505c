// The Modrinth App: not supported yet. Every operation says so and fails.
#pragma once

#include "launchers/launcher_adapter.hpp"

namespace tess {

inline constexpr std::string_view modrinth_not_implemented = "Modrinth launcher support is not yet implemented";

class ModrinthLauncherAdapter final : public LauncherAdapter {
public:
    Status install_profile(const Modpack& modpack, const std::string& game_path,
                           const std::string& instance_name) override;
    Result<bool> check_profile(const std::string& game_path, const std::string& instance_name) override;
    Status launch(const std::string& game_path, const std::string& instance_name) override;
};

}  // namespace tess
