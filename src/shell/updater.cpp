#include "shell/updater.hpp"

#include "build_settings.hpp"
#include "platform/platform.hpp"
#include "shell/updater_install.hpp"

namespace tess::updater {

UpdateSettings installer_update_settings(const std::optional<std::string>& manifest_url_override) {
    UpdateSettings settings;
    settings.manifest_url = manifest_url_override.value_or(std::string(build::update_manifest_url));
    settings.public_key_base64 = std::string(build::updater_public_key);
    settings.current_version = std::string(build::app_version);
    settings.platform_key = update_platform_key();
    if (auto executable = platform::executable_path()) {
        std::error_code ec;
        auto resolved = std::filesystem::weakly_canonical(*executable, ec);
        settings.executable = ec ? *executable : resolved;
    }
    return settings;
}

Json check_answer(const UpdateOffer& offer) {
    Json answer = Json::object();
    answer["available"] = offer.available;
    answer["currentVersion"] = offer.current_version;
    answer["version"] = offer.version;
    answer["notes"] = offer.notes;
    return answer;
}

InstallerUpdater::InstallerUpdater(UpdateSettings settings) : settings_(std::move(settings)) {}

UpdateOffer InstallerUpdater::check() {
    std::lock_guard lock(mutex_);
    last_offer_ = check_for_update(settings_);
    return *last_offer_;
}

Status InstallerUpdater::install() {
    std::lock_guard lock(mutex_);
    if (installed_) return {};
    if (!last_offer_) last_offer_ = check_for_update(settings_);
    if (auto installed = install_update(settings_, *last_offer_); !installed) return installed;
    installed_ = true;
    return {};
}

}  // namespace tess::updater
