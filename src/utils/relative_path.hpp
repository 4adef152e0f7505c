// Relative names that come from outside (archive entry names, paths listed in a manifest or a
// record), judged and normalised as text, so that joining them to a folder stays inside that
// folder and the verdict is the same on every host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

// The components of a relative name, split at "/" and "\", with "." and empty components
// dropped and ".." applied ("a/../b" gives {"b"}; "a/.." gives none at all, the folder itself).
// None when the name is empty, starts with a separator, holds a NUL character, climbs above
// its folder, or has a component with a ':' anywhere in the name: Windows reads "C:" as a
// drive even after other components ("a/D:/b" joined piece by piece becomes "D:b") and
// "file:stream" as an alternate data stream of "file".
std::optional<std::vector<std::string>> enclosed_relative_parts(std::string_view name);

// True when the path may be joined to the folder it is relative to: enclosed as above, and
// without any ".." component at all (a symbolic link on the way could make it climb anywhere).
bool is_plain_relative_path(std::string_view path);

}  // namespace tess
