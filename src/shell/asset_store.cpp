/*
 * Serves embedded files. A request path is cut at its query or fragment, percent-decoded and made
 * absolute. It is then compared exactly with each table path and Brotli-decompressed into a buffer
 * of the recorded size.
 */
#include "shell/asset_store.hpp"

#include <brotli/decode.h>

#include <cstdint>

#include "shell/mime_types.hpp"

namespace tess {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string normalise(std::string_view request_path) {
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < request_path.size(); ++i) {
        char c = request_path[i];
        // Only "%" followed by two hex digits is decoded: "%2F" becomes "/", while "%zz" or a
        // trailing "%4" stays as written.
        if (c == '%' && i + 2 < request_path.size() && hex_value(request_path[i + 1]) >= 0 &&
            hex_value(request_path[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hex_value(request_path[i + 1]) * 16 + hex_value(request_path[i + 2])));
            i += 2;
        } else {
            path.push_back(c);
        }
    }
    // Example: "" and "?x" both become "/" and then "/index.html", and "app.js" becomes "/app.js".
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    if (path == "/") path = "/index.html";
    return path;
}

}  // namespace

Result<Asset> load_asset(std::span<const EmbeddedFile> files, std::string_view request_path) {
    const std::string path = normalise(request_path);
    for (const auto& file : files) {
        if (file.path != path) continue;
        Asset asset{path, std::string(mime_type_for(path)), std::string(file.size, '\0')};
        std::size_t decoded = file.size;
        auto* out = reinterpret_cast<std::uint8_t*>(asset.content.data());
        // The output buffer has exactly the recorded size, so a stream that decodes to more fails,
        // and one that decodes to less is caught by the size check.
        if (BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded, out) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            decoded != file.size) {
            return fail("asset damaged: " + path);
        }
        return asset;
    }
    return fail("asset not found: " + path);
}

}  // namespace tess
