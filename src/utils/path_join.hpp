// Joining path texts. The Windows rules are pure text functions so that they behave the same,
// and are tested, on every host; platform/host_path.hpp picks the running system's.
#pragma once

#include <string>
#include <string_view>

namespace tess {

// True when the text starts with a drive such as "C:".
bool starts_with_drive(std::string_view text);

// Windows rules: one backslash between the parts unless the base already ends with a
// separator; a child with a drive or UNC prefix replaces the base; a child that starts with a
// separator keeps only the base's prefix; a base that is just a drive ("C:") takes no separator.
std::string windows_join(std::string_view base, std::string_view child);
// POSIX rules: an absolute child replaces the base; otherwise one "/" between the parts.
std::string posix_join(std::string_view base, std::string_view child);

}  // namespace tess
