/*
 * Assembles the updater's settings from build constants and wraps check and install in
 * InstallerUpdater, which keeps the last offer under a mutex. install works from the offer of the
 * latest check, or checks first when there is none. After one successful install, later calls
 * succeed at once without repeating it.
 */
#include "shell/updater.hpp"

#include "build_settings.hpp"
#include "shell/running_executable.hpp"
#include "shell/updater_install.hpp"

namespace tess::updater {

UpdateSettings installer_update_settings(const std::optional<std::string>& manifest_url_override) {
    UpdateSettings settings;
    settings.manifest_url = manifest_url_override.value_or(std::string(build::update_manifest_url));
    settings.public_key_base64 = std::string(build::updater_public_key);
    settings.current_version = std::string(build::app_version);
    settings.platform_key = update_platform_key();
    settings.executable = running_executable();
    return settings;
}

AppUpdateCheck app_update_check(const UpdateOffer& offer) {
    return AppUpdateCheck{offer.available, offer.current_version, offer.version, offer.notes};
}

Json check_answer(const UpdateOffer& offer) { return update_check_json(app_update_check(offer)); }

InstallerUpdater::InstallerUpdater(UpdateSettings settings) : settings_(std::move(settings)) {}

UpdateOffer InstallerUpdater::check() {
    std::lock_guard lock(mutex_);
    // Each check replaces the remembered offer, so install acts on the newest one.
    last_offer_ = check_for_update(settings_);
    return *last_offer_;
}

Status InstallerUpdater::install() {
    std::lock_guard lock(mutex_);
    // A second install after a success does nothing and reports success.
    if (installed_) return {};
    if (!last_offer_) last_offer_ = check_for_update(settings_);
    // On failure installed_ stays false, so a later call tries again with the same remembered
    // offer.
    if (auto installed = install_update(settings_, *last_offer_); !installed) return installed;
    installed_ = true;
    return {};
}

}  // namespace tess::updater
