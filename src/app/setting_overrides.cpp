/*
 * Collects the options shared by the installer and the headless runner into a SettingOverrides and
 * later puts them into effect. The caller's argument loop calls read_setting_override on each
 * argument, and it moves the index past the value it consumes. apply_setting_overrides runs once,
 * after all arguments are read. It checks the connection count first, then replaces the settings
 * text, the endpoints and the connection count, in that order.
 */
#include "app/setting_overrides.hpp"

#include "net/download_settings.hpp"
#include "platform/file_system.hpp"
#include "runtime/config.hpp"
#include "runtime/endpoints.hpp"

namespace tess {

OptionRead read_setting_override(const std::vector<std::string>& args, std::size_t& index,
                                 SettingOverrides& overrides) {
    const std::string& option = args[index];
    // Points at the field that receives the value; an option given twice keeps the later value.
    std::optional<std::string>* target = nullptr;
    if (option == "--api-base")
        target = &overrides.api_base;
    else if (option == "--fabric-meta")
        target = &overrides.fabric_meta;
    else if (option == "--quilt-meta")
        target = &overrides.quilt_meta;
    else if (option == "--mojang-meta")
        target = &overrides.mojang_meta;
    else if (option == "--config-file")
        target = &overrides.config_file;
    else if (option == "--connections")
        target = &overrides.connections;
    else
        return OptionRead::not_mine;
    // On missing_value the index is left where it was, so the caller can name the option in its
    // message.
    if (index + 1 >= args.size()) return OptionRead::missing_value;
    *target = args[++index];
    return OptionRead::read;
}

Status apply_setting_overrides(const SettingOverrides& overrides) {
    std::optional<std::size_t> connections;
    if (overrides.connections) {
        const std::string& text = *overrides.connections;
        // The length and digit checks come before std::stoi, so stoi never sees a sign, a space or
        // a number too large for int. For example "08" gives 8, while "65", "+5" and "100" are
        // refused.
        if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) < 1 || std::stoi(text) > 64) {
            return fail("--connections takes a number from 1 to 64");
        }
        connections = static_cast<std::size_t>(std::stoi(text));
    }
    // A bad connection count has already returned above, so up to here nothing has changed; a
    // failed read of the settings file also returns before the endpoints are touched.
    if (overrides.config_file) {
        auto text = read_file(*overrides.config_file);
        if (!text) return fail("cannot read " + *overrides.config_file + ": " + text.error());
        replace_config_text(std::move(*text));
    }
    // Starts from the current endpoints, so an option that was not given keeps its value; the
    // whole set is then replaced in one call.
    Endpoints replaced = endpoints();
    if (overrides.api_base) replaced.modrinth_api_base = *overrides.api_base;
    if (overrides.fabric_meta) replaced.fabric_meta_base = *overrides.fabric_meta;
    if (overrides.quilt_meta) replaced.quilt_meta_base = *overrides.quilt_meta;
    if (overrides.mojang_meta) replaced.mojang_meta_base = *overrides.mojang_meta;
    replace_endpoints(std::move(replaced));
    if (connections) replace_download_connections(*connections);
    return {};
}

}  // namespace tess
