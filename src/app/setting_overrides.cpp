#include "app/setting_overrides.hpp"

#include "platform/file_system.hpp"
#include "runtime/config.hpp"
#include "runtime/endpoints.hpp"

namespace tess {

OptionRead read_setting_override(const std::vector<std::string>& args, std::size_t& index,
                                 SettingOverrides& overrides) {
    const std::string& option = args[index];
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
    else
        return OptionRead::not_mine;
    if (index + 1 >= args.size()) return OptionRead::missing_value;
    *target = args[++index];
    return OptionRead::read;
}

Status apply_setting_overrides(const SettingOverrides& overrides) {
    if (overrides.config_file) {
        auto text = read_file(*overrides.config_file);
        if (!text) return fail("cannot read " + *overrides.config_file + ": " + text.error());
        replace_config_text(std::move(*text));
    }
    Endpoints replaced = endpoints();
    if (overrides.api_base) replaced.modrinth_api_base = *overrides.api_base;
    if (overrides.fabric_meta) replaced.fabric_meta_base = *overrides.fabric_meta;
    if (overrides.quilt_meta) replaced.quilt_meta_base = *overrides.quilt_meta;
    if (overrides.mojang_meta) replaced.mojang_meta_base = *overrides.mojang_meta;
    replace_endpoints(std::move(replaced));
    return {};
}

}  // namespace tess
