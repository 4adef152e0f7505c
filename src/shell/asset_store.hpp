// Looks up an embedded file by the path of a request and hands it over decompressed, with the
// media type it is served with.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/embedded_assets.hpp"
#include "utils/result.hpp"

namespace tess {

struct Asset {
    std::string path;  // the table's path that answered
    std::string mime_type;
    std::string content;
};

// "/" (or nothing) is "/index.html"; percent escapes are decoded; a query or fragment is
// ignored. Fails with "asset not found: PATH" or "asset damaged: PATH".
Result<Asset> load_asset(std::span<const EmbeddedFile> files, std::string_view request_path);

}  // namespace tess
