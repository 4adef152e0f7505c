/*
 * Tests parse_semantic_version and compare_versions against the precedence rules of Semantic
 * Versioning. It checks the order within ascending lists, that build metadata never changes the
 * order, the parts read from one version text, and refused texts with a message that quotes them.
 */
#include "shell/updater_semver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tess::updater::compare_versions;
using tess::updater::parse_semantic_version;

// Uses EXPECT rather than ASSERT so a bad text is reported while the loops go on. A failed parse
// yields a default SemanticVersion, and error() is read only when parsing failed.
tess::updater::SemanticVersion version(const std::string& text) {
    auto parsed = parse_semantic_version(text);
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error());
    return parsed.ok() ? *parsed : tess::updater::SemanticVersion{};
}

// Each list is in ascending order; every pair inside it must compare that way.
TEST(UpdaterSemver, OrdersVersionsByPrecedence) {
    // Numbers compare as numbers: 0.9.0 < 0.10.0 and beta.2 < beta.11. A numeric identifier ranks
    // below an alphanumeric one (0.2.0-10 < 0.2.0-a). With equal leading fields, the longer
    // pre-release ranks higher (alpha < alpha.1), and any pre-release ranks below its release.
    const std::vector<std::vector<std::string>> ascending = {
        {"0.9.0", "0.10.0", "0.10.1", "1.0.0", "2.0.0", "10.0.0"},
        {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
         "1.0.0-rc.1", "1.0.0"},
        {"0.2.0-9", "0.2.0-10", "0.2.0-a", "0.2.0"},
        {"1.9.99", "1.10.0-rc.1", "1.10.0"},
    };
    for (const auto& list : ascending) {
        // All n×n pairs are compared, both ways round and each version against itself, which must
        // be equivalent.
        for (std::size_t i = 0; i < list.size(); ++i) {
            for (std::size_t j = 0; j < list.size(); ++j) {
                auto order = compare_versions(version(list[i]), version(list[j]));
                auto expected = i < j   ? std::weak_ordering::less
                                : i > j ? std::weak_ordering::greater
                                        : std::weak_ordering::equivalent;
                EXPECT_TRUE(order == expected) << list[i] << " against " << list[j];
            }
        }
    }
}

TEST(UpdaterSemver, BuildMetadataPlaysNoPartInTheOrder) {
    EXPECT_TRUE(compare_versions(version("1.2.3+build.7"), version("1.2.3")) == 0);
    EXPECT_TRUE(compare_versions(version("1.2.3-rc.1+a"), version("1.2.3-rc.1+b")) == 0);
    // Precedence ignores metadata, so the patch number decides here even though "zzz" sorts after
    // "aaa".
    EXPECT_TRUE(compare_versions(version("1.2.3+zzz"), version("1.2.4+aaa")) < 0);
}

TEST(UpdaterSemver, ReadsTheParts) {
    auto v = version("12.0.345-beta.2+sha.5114f85");
    EXPECT_EQ(v.major, 12u);
    EXPECT_EQ(v.minor, 0u);
    EXPECT_EQ(v.patch, 345u);
    EXPECT_THAT(v.pre_release, ::testing::ElementsAre("beta", "2"));
    EXPECT_EQ(v.build, "sha.5114f85");
}

TEST(UpdaterSemver, RefusesTextsThatAreNotSemanticVersions) {
    // Refused for too few or too many parts, a prefix, leading zeros in numbers or numeric
    // pre-release identifiers, and empty identifiers. Also refused: a character outside letters,
    // digits and hyphen, surrounding spaces, and a major number beyond even 64-bit unsigned range.
    for (const char* text :
         {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.-3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
          "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "a.b.c", "99999999999999999999.0.0"}) {
        auto parsed = parse_semantic_version(text);
        ASSERT_FALSE(parsed.ok()) << "\"" << text << "\"";
        // The message quotes the text exactly, even when it is empty.
        std::string expected("\"");
        expected += text;
        expected += "\" is not a semantic version (such as 1.2.3)";
        EXPECT_EQ(parsed.error(), expected);
    }
}

}  // namespace
