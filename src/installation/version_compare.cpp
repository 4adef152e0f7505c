/*
 * Compares two version texts by the numbers before any "+" or "-" suffix, then breaks ties on
 * length and on a pre-release marker. Each text is split into 32-bit pieces once, and the
 * comparison walks the shared prefix.
 */
#include "installation/version_compare.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace tess {
namespace {

// A decimal number that fits in 32 bits, with an optional leading "+"; anything else is 0.
std::uint32_t piece_number(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so value never goes past the 32-bit limit by more than one
        // step and the 64-bit sum cannot overflow.
        if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::vector<std::uint32_t> version_numbers(std::string_view version) {
    // "1.2.3-beta+7" becomes "1.2.3"; a text starting with "-" leaves an empty view, which yields
    // a single 0.
    version = version.substr(0, version.find_first_of("+-"));
    std::vector<std::uint32_t> numbers;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = version.find('.', start);
        // Empty pieces become 0, so "1..2" gives [1, 0, 2]; the list always has at least one
        // number.
        numbers.push_back(piece_number(version.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) return numbers;
        start = end + 1;
    }
}

}  // namespace

bool is_version_downgrade(std::string_view current, std::string_view next) {
    const auto current_numbers = version_numbers(current);
    const auto next_numbers = version_numbers(next);
    const std::size_t shared = std::min(current_numbers.size(), next_numbers.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (current_numbers[i] != next_numbers[i]) return next_numbers[i] < current_numbers[i];
    }
    // "1.2" to "1.2.0" is not a downgrade, since only a shorter next counts.
    if (next_numbers.size() < current_numbers.size()) return true;
    // The "-" is looked for in the whole text, even after a "+", so "1.0+build-1" counts as a
    // pre-release.
    const bool next_prerelease = next.find('-') != std::string_view::npos;
    const bool current_prerelease = current.find('-') != std::string_view::npos;
    return next_prerelease && !current_prerelease;
}

}  // namespace tess
