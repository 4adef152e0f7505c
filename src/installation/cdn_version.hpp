// The version number written in a CDN address of a pack file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tess {

// Looks through the "/"-separated pieces of the address for the first run of ASCII digits and
// dots that holds a dot ("https://cdn/x/Tessarine-1.2.3.mrpack" gives "1.2.3"). Characters
// other than digits and dots are skipped until the run holds a digit and a dot, and then end
// it; one trailing dot is dropped. Percent escapes are not decoded ("%201.2.3" gives
// "201.2.3"). When no piece gives a run, the last piece's text after its last space is the
// version if it holds a dot and a digit; otherwise there is none.
std::optional<std::string> extract_cdn_version(std::string_view url);

}  // namespace tess
