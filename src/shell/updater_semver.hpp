// Semantic versions (major.minor.patch, an optional pre-release after "-" and build metadata
// after "+") and their order: numbers compare as numbers, so 0.10.0 is newer than 0.9.0, and a
// pre-release orders below its release. Build metadata plays no part in the order.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace tess::updater {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // The dot-separated identifiers after "-"; empty for a release.
    std::vector<std::string> pre_release;
    std::string build;
};

// Reads a version such as "1.4.0", "0.2.0-beta.3" or "1.0.0+20240101". Fails with a text
// that names the version when it is not a semantic version.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence order; versions that differ only in build metadata are equivalent.
std::weak_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace tess::updater
