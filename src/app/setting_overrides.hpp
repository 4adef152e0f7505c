// Options that replace build settings for one run, shared by the installer and the headless
// runner: --api-base URL, --fabric-meta URL, --quilt-meta URL, --mojang-meta URL,
// --config-file PATH and --connections N (listed files downloaded at once, 1 to 64).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace tess {

struct SettingOverrides {
    std::optional<std::string> api_base;
    std::optional<std::string> fabric_meta;
    std::optional<std::string> quilt_meta;
    std::optional<std::string> mojang_meta;
    std::optional<std::string> config_file;
    std::optional<std::string> connections;
};

enum class OptionRead {
    not_mine,       // args[index] is not one of these options
    read,           // read with its value; index now points at the value
    missing_value,  // the option is the last argument
};

// Reads the option at args[index] into the overrides when it is one of them.
OptionRead read_setting_override(const std::vector<std::string>& args, std::size_t& index, SettingOverrides& overrides);

// Puts the overrides in place for the rest of the run. Fails, changing nothing, with
// "cannot read PATH: reason" when the settings file cannot be read, or "--connections takes a
// number from 1 to 64".
Status apply_setting_overrides(const SettingOverrides& overrides);

}  // namespace tess
