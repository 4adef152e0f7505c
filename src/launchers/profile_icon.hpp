// The icon of the launcher profile: resources/profile.png, decoded and encoded again as PNG,
// as Base64 text; the built-in copy of the same image when no file can be used.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tess {

// Base64 (standard alphabet, padded) of the built-in icon PNG, a 32 x 32 RGBA image.
extern const std::string_view builtin_profile_icon_base64;

// The places the icon file is looked for, in order: beside the executable, one folder above
// it, the working directory, and the source folder of the build.
std::vector<std::string> profile_icon_candidates();

// The first candidate that decodes and re-encodes as PNG, as Base64 text; else the built-in
// icon. Problems are only reported on standard output, never returned.
std::string load_profile_icon(const std::vector<std::string>& candidates);

// Standard Base64 with padding and no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace tess
