/*
 * Renders an optional text as None, or as Some("...") with the quote, the backslash, line feed,
 * carriage return and tab escaped by name and other control bytes escaped by code.
 */
#include "utils/debug_text.hpp"

#include <cstdio>

namespace tess {

std::string debug_form(const std::optional<std::string>& text) {
    if (!text) return "None";
    std::string out = "Some(\"";
    for (unsigned char c : *text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[12];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\")";
}

}  // namespace tess
