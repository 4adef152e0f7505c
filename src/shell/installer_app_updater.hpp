// The page's updater calls answered by the installer's self-updater.
#pragma once

#include <utility>

#include "shell/app_updater.hpp"
#include "shell/updater.hpp"

namespace tess {

class InstallerAppUpdater final : public AppUpdater {
public:
    explicit InstallerAppUpdater(updater::UpdateSettings settings) : updater_(std::move(settings)) {}

    Result<AppUpdateCheck> check() override { return updater::app_update_check(updater_.check()); }
    Status install() override { return updater_.install(); }

private:
    updater::InstallerUpdater updater_;
};

}  // namespace tess
