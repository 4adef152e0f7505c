// Case of ASCII letters only, for texts that are ASCII by nature: URL schemes and hosts, file
// extensions, hexadecimal digests. Other bytes pass unchanged, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace tess {

inline std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

}  // namespace tess
