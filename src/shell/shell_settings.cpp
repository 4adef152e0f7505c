/*
 * Builds the run's ShellSettings from build constants, the endpoints in force and the environment.
 * The order of steps matters: data_dir is set before host_path_variables reads it for $APPDATA,
 * and update_manifest_url is set before the URL scope takes it in.
 */
#include "shell/shell_settings.hpp"

#include "build_settings.hpp"
#include "platform/platform.hpp"
#include "runtime/endpoints.hpp"
#include "shell/running_executable.hpp"

namespace tess {
namespace {

std::string without_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

std::filesystem::path cache_base() {
    // XDG_CACHE_HOME is used only when it is non-empty and absolute; otherwise the result is
    // $HOME/.cache, or empty when there is no home, which leaves cache_dir empty.
    if (auto cache = platform::get_env("XDG_CACHE_HOME"); cache && !cache->empty() && cache->front() == '/')
        return *cache;
    if (auto home = platform::home_dir()) return *home / ".cache";
    return {};
}

}  // namespace

ShellSettings installer_shell_settings(const std::optional<std::string>& update_manifest_url,
                                       std::vector<std::string> relaunch_args) {
    ShellSettings settings;
    settings.version = std::string(build::app_version);
    settings.identifier = std::string(build::app_identifier);
    const Endpoints& addresses = endpoints();
    settings.page =
        PageConfig{without_trailing_slashes(addresses.modrinth_api_base), std::string(build::modrinth_project_id),
                   settings.version, std::string(build::community_invite)};
    settings.update_manifest_url = update_manifest_url.value_or(std::string(build::update_manifest_url));

    // When the roaming folder is unknown, data_dir stays empty, so $APPDATA is left unset and its
    // patterns are dropped.
    if (auto data = platform::roaming_app_data_dir()) settings.data_dir = *data / settings.identifier;
    if (auto cache = cache_base(); !cache.empty()) settings.cache_dir = cache / settings.identifier;

    settings.path_scope =
        PathScope(installer_path_patterns(settings.identifier), host_path_variables(settings.data_dir));
    settings.url_scope = installer_url_scope(UrlScopeSources{addresses.modrinth_api_base, addresses.fabric_meta_base,
                                                             addresses.quilt_meta_base, addresses.forge_maven_base,
                                                             settings.update_manifest_url});
    // Only the exact value "1" turns automation on.
    settings.automation = platform::get_env("TESSARINE_AUTOMATION").value_or("") == "1";
    // Taken now, before an update can rename files, and later reused by the relaunch.
    settings.relaunch_program = running_executable();
    settings.relaunch_args = std::move(relaunch_args);
    return settings;
}

}  // namespace tess
