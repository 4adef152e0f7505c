// An updater that never finds a newer installer.
#pragma once

#include <string>

#include "shell/app_updater.hpp"

namespace tess {

class NoAppUpdate final : public AppUpdater {
public:
    explicit NoAppUpdate(std::string current_version) : current_version_(std::move(current_version)) {}

    Result<AppUpdateCheck> check() override { return AppUpdateCheck{false, current_version_, "", ""}; }
    Status install() override { return fail("No update available"); }

private:
    std::string current_version_;
};

}  // namespace tess
