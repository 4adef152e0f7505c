// The media type an embedded file is served with, by its extension.
#pragma once

#include <string_view>

namespace tess {

// "text/html", "text/javascript", "image/png", ...; "application/octet-stream" for an unknown
// extension. The extension is compared without regard to case.
std::string_view mime_type_for(std::string_view path);

}  // namespace tess
