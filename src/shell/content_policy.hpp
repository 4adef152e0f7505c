// The content security policy of every page the shell serves.
#pragma once

#include <string>
#include <string_view>

namespace tess {

// One default-src directive whose sources include the shell's own asset scheme ("tessarine:").
std::string content_security_policy(std::string_view asset_scheme);

}  // namespace tess
