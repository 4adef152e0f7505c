// The built-in settings: a small JSON text compiled into the executable.
#pragma once

#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace tess {

struct ModrinthConfig {
    bool disableModrinthApi = false;
    std::string modrinthCdnUrl;
};

// Reads a settings text strictly: both keys required, no key twice, right types, nothing but
// white space after the object. Other keys are ignored.
Result<ModrinthConfig> parse_modrinth_config(std::string_view text);

// Parses the built-in text anew on every call. An invalid text is logged at error level
// ("Failed to parse config.json: <reason>, using defaults") and the defaults are returned.
ModrinthConfig load_config();

// The headless runner may replace the built-in text for its run, before any command runs.
void replace_config_text(std::string text);

}  // namespace tess
