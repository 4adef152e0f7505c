/*
 * Checks and repairs UTF-8 text with one shared helper that gives the length of the well-formed
 * sequence at a position, or 0 when the bytes there are malformed. is_valid_utf8 walks the text
 * sequence by sequence and stops at the first 0. lossy_utf8 copies each valid sequence unchanged.
 * For each malformed position it writes U+FFFD and moves on by a single byte, so a sequence cut
 * short yields one replacement per leftover byte.
 */
#include "utils/path_text.hpp"

namespace tess {
namespace {

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when it is invalid.
size_t valid_sequence_length(std::string_view bytes, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char c = at(i);
    if (c < 0x80) return 1;
    size_t len;
    // The narrowed second-byte ranges below follow the UTF-8 standard: E0 and F0 reject overlong
    // forms, ED rejects the surrogate range, and F4 stops at U+10FFFF; other lead bytes take any
    // continuation byte 80..BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c == 0xE0) {
        len = 3;
        lo = 0xA0;
    } else if (c >= 0xE1 && c <= 0xEC)
        len = 3;
    else if (c == 0xED) {
        len = 3;
        hi = 0x9F;
    } else if (c >= 0xEE && c <= 0xEF)
        len = 3;
    else if (c == 0xF0) {
        len = 4;
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3)
        len = 4;
    else if (c == 0xF4) {
        len = 4;
        hi = 0x8F;
    } else
        return 0;
    // Bounds are checked before any continuation byte is read, so a sequence cut off by the end of
    // the text gives 0 rather than reading past it.
    if (i + len > bytes.size()) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < len; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    }
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t len = valid_sequence_length(bytes, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t len = valid_sequence_length(bytes, i);
        if (len == 0) {
            // Example: the bytes E2 82 followed by "A" give two U+FFFD, one for E2 and one for the
            // lone 82, and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

}  // namespace tess
