// Telling a downgrade from an update by the two version numbers.
#pragma once

#include <string_view>

namespace tess {

// True when `next` is a lower version than `current`. Only the part before the first "+" or
// "-" is compared, as dot-separated unsigned numbers (a piece that is not a number counts as
// 0): the first differing number decides. When all compared numbers are equal, fewer numbers
// in `next` make a downgrade ("1.2.0" -> "1.2"), and so does a "-" in `next` when `current`
// has none ("1.3.0" -> "1.3.0-beta").
bool is_version_downgrade(std::string_view current, std::string_view next);

}  // namespace tess
