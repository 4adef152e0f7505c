// File names that come from outside (an address, a service's answer) reduced to one plain
// component, so that joining them to a folder can never lead out of that folder.
#pragma once

#include <string>
#include <string_view>

namespace tess {

// The part after the last "/" or "\", without a leading drive ("C:"): "../x/pack.mrpack" and
// "C:\\x\\pack.mrpack" both give "pack.mrpack". Both separators count on every platform, so
// the result is the same wherever it runs. An empty result stays empty.
std::string last_path_component(std::string_view text);

// The file name of a download address: the last "/"-separated piece with every "%20" turned
// into a space (no other decoding; a query string stays part of the name), then reduced by
// last_path_component.
std::string file_name_from_address(std::string_view address);

}  // namespace tess
