// Paths that a pack or a record names relative to the instance folder ("mods/a.jar"), judged by
// their text alone, the same way on every system.
#pragma once

#include <string_view>

namespace tess {

// True when the path may be joined to the folder it is relative to: not empty, no NUL
// character, not starting with "/" or "\", no ".." component (a symbolic link on the way could
// make it climb anywhere), and no component holding ":" (drive letters such as "C:" and
// alternate data streams such as "a.jar:x"). Components are separated by "/" and "\".
bool is_plain_relative_path(std::string_view path);

}  // namespace tess
