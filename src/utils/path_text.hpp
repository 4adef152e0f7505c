// Paths reach the front end as UTF-8 text; anything that is not valid is replaced by U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tess {

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace tess
