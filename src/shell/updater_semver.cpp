/*
 * Parses semantic version text into SemanticVersion and orders two versions by precedence. Parsing
 * first peels off build metadata after the first "+", then pre-release identifiers after the first
 * "-". It then requires exactly three numeric core parts. compare_versions compares the core
 * numbers in turn, then the pre-release identifiers through compare_identifiers. Build metadata is
 * stored but never compared.
 */
#include "shell/updater_semver.hpp"

#include <charconv>

namespace tess::updater {
namespace {

bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool is_identifier(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// A numeric part: digits without a leading zero (a single "0" is fine).
bool read_number(std::string_view text, std::uint64_t& out) {
    // Leading zeros are refused, e.g. "01". from_chars fails on values beyond the 64-bit range, so
    // those are refused too.
    if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Always yields at least one part. "" gives one empty part and "a..b" gives an empty middle part,
// and the identifier and number checks reject both.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

// Digits-only identifiers compare numerically and below alphanumeric ones, which compare
// as ASCII text.
std::weak_ordering compare_identifiers(const std::string& a, const std::string& b) {
    bool a_numeric = is_digits(a);
    bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Leading zeros are ruled out by the parser, so the longer digit string is the larger
        // number: "11" beats "2" on length, and equal lengths compare as text.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) return a_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    auto invalid = [&] {
        std::string message("\"");
        message += text;
        message += "\" is not a semantic version (such as 1.2.3)";
        return fail(std::move(message));
    };
    SemanticVersion version;
    std::string_view rest = text;

    // Build metadata is removed first so that a "-" inside it, as in "1.0.0+build-5", is not read
    // as the start of a pre-release.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        for (auto part : split_dots(build)) {
            if (!is_identifier(part)) return invalid();
        }
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto part : split_dots(rest.substr(dash + 1))) {
            // Numeric pre-release identifiers may not have leading zeros, whereas build
            // identifiers above may.
            if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) return invalid();
            version.pre_release.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    auto core = split_dots(rest);
    if (core.size() != 3 || !read_number(core[0], version.major) || !read_number(core[1], version.minor) ||
        !read_number(core[2], version.patch)) {
        return invalid();
    }
    return version;
}

std::weak_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (a.major != b.major) return a.major <=> b.major;
    if (a.minor != b.minor) return a.minor <=> b.minor;
    if (a.patch != b.patch) return a.patch <=> b.patch;
    // A release outranks any of its pre-releases.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]);
        if (order != 0) return order;
    }
    // When all shared identifiers are equal, the longer list ranks higher, so 1.0.0-alpha orders
    // below 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace tess::updater
