/*
 * Maps a file extension to a media type through a fixed table. Only the last path segment is
 * looked at, and anything unmatched gets application/octet-stream.
 */
#include "shell/mime_types.hpp"

#include <array>
#include <string>
#include <utility>

#include "utils/ascii_case.hpp"

namespace tess {

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> types{{
        {"html", "text/html"},        {"htm", "text/html"},    {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},     {"json", "application/json"},
        {"map", "application/json"},  {"png", "image/png"},    {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},    {"webp", "image/webp"},
        {"svg", "image/svg+xml"},     {"ico", "image/x-icon"}, {"woff", "font/woff"},
        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},     {"txt", "text/plain"},
        {"wasm", "application/wasm"},
    }};
    auto slash = path.rfind('/');
    // Only the last segment counts, so a dot in a folder name, as in "/a.b/c", gives no extension.
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".png" gets octet-stream, while "x.PNG"
    // is lowercased to "png" and gets image/png.
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    const std::string extension = ascii_lower(name.substr(dot + 1));
    for (const auto& [known, type] : types) {
        if (known == extension) return type;
    }
    return "application/octet-stream";
}

}  // namespace tess
