/*
 * Pulls a version number out of a pack file's address. The address is split on '/', and each piece
 * holding both a dot and a digit is scanned for a run of digits and dots. The first run that still
 * holds a dot once one trailing dot is dropped is the answer. If no piece yields one, the last
 * word of the last piece is taken whole when it holds a dot and a digit.
 */
#include "installation/cdn_version.hpp"

#include <vector>

namespace tess {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool has_digit(std::string_view text) {
    for (char c : text) {
        if (is_digit(c)) return true;
    }
    return false;
}

// Always returns at least one piece, even for empty text, so callers may use back() on the result.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// A closed candidate counts when, without one trailing dot, it still holds a dot.
std::optional<std::string> finished_candidate(std::string candidate) {
    // "1.2." becomes "1.2" and is kept, while "1." becomes "1" and is refused.
    if (!candidate.empty() && candidate.back() == '.') candidate.pop_back();
    if (candidate.find('.') != std::string::npos) return candidate;
    return std::nullopt;
}

std::optional<std::string> version_in_piece(std::string_view piece) {
    std::string candidate;
    bool holds_digit = false;
    bool holds_dot = false;
    // Dots before the first digit are dropped: in "Tessarine-1.2.3.mrpack" the letters and '-' are
    // skipped, "1.2.3." builds up, and 'm' closes it as "1.2.3".
    for (char c : piece) {
        if (is_digit(c)) {
            candidate += c;
            holds_digit = true;
        } else if (c == '.') {
            if (holds_digit) {
                candidate += c;
                holds_dot = true;
            }
        } else if (holds_digit && holds_dot) {
            if (auto version = finished_candidate(std::move(candidate))) return version;
            // A refused run such as "1." is dropped and scanning resumes with the rest of the
            // piece.
            candidate.clear();
            holds_digit = holds_dot = false;
        }
    }
    return finished_candidate(std::move(candidate));
}

}  // namespace

std::optional<std::string> extract_cdn_version(std::string_view url) {
    const auto pieces = split(url, '/');
    for (auto piece : pieces) {
        if (piece.find('.') == std::string_view::npos || !has_digit(piece)) continue;
        if (auto version = version_in_piece(piece)) return version;
    }
    // This fallback returns the word untouched, so letters in it stay, as in "v1.2" from "Pack
    // v1.2".
    const auto words = split(pieces.back(), ' ');
    std::string_view last = words.back();
    if (last.find('.') != std::string_view::npos && has_digit(last)) return std::string(last);
    return std::nullopt;
}

}  // namespace tess
