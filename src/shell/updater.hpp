// The installer's self-updater as the window shell's script interface uses it: check() asks
// the update manifest, install() installs what the last check offered. The relaunch itself is
// the shell's: it starts executable() again and quits.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app_updater.hpp"
#include "shell/updater_check.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess::updater {

// The installer's own settings: the built-in manifest address (or `manifest_url_override`
// for this run), the built-in public key, the running version, this build's platform key and
// the running executable.
UpdateSettings installer_update_settings(const std::optional<std::string>& manifest_url_override = std::nullopt);

// What the page hears of a check.
AppUpdateCheck app_update_check(const UpdateOffer& offer);
// The script interface's answer to a check: {available, currentVersion, version, notes}.
Json check_answer(const UpdateOffer& offer);

// Safe to call from several threads; calls run one at a time.
class InstallerUpdater {
public:
    explicit InstallerUpdater(UpdateSettings settings);

    // Never fails; see check_for_update.
    UpdateOffer check();
    // Installs the update of the last check (checking first when there was none). Fails with
    // "No update available" when nothing newer is offered. Once an update is in place, further
    // calls succeed without doing anything: the relaunch is what remains.
    Status install();

    // Where the executable lives, before and after an update: the program to relaunch.
    const std::filesystem::path& executable() const { return settings_.executable; }

private:
    UpdateSettings settings_;
    std::mutex mutex_;
    std::optional<UpdateOffer> last_offer_;
    bool installed_ = false;
};

}  // namespace tess::updater
