/*
 * Checks two pure functions against fixed tables: whether moving from one version text to another
 * is a downgrade, and which version text is pulled out of a download address. Each table is a
 * gtest value-parameterized suite, and a PrintTo overload gives every case a readable label in
 * failure output. The expected values pin the present answers exactly, so any change in either
 * function shows up as a named failing case rather than a silent difference.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "installation/cdn_version.hpp"
#include "installation/version_compare.hpp"

namespace {

// One row: moving from current to next must count as a downgrade exactly when downgrade is true.
struct DowngradeCase {
    const char* current;
    const char* next;
    bool downgrade;
};

// gtest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const DowngradeCase& c, std::ostream* os) { *os << '"' << c.current << "\" -> \"" << c.next << '"'; }

class VersionDowngrade : public ::testing::TestWithParam<DowngradeCase> {};

TEST_P(VersionDowngrade, ComparesNumbersNotTexts) {
    const auto& c = GetParam();
    EXPECT_EQ(tess::is_version_downgrade(c.current, c.next), c.downgrade) << c.current << " -> " << c.next;
}

// Rules these rows fix: pieces compare as numbers, so 2 is below 10; with equal leading pieces the
// shorter text is lower, so 1.2 is below 1.2.0; a hyphen tag ranks below the same release, even an
// empty tag as in 1.0-; beta to rc is not a downgrade; everything after + is ignored, hyphens
// included; a text such as latest ranks as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionDowngrade,
    ::testing::Values(
        DowngradeCase{"1.2.0", "1.10.0", false}, DowngradeCase{"1.10.0", "1.2.0", true},
        DowngradeCase{"1.2.0", "1.2", true}, DowngradeCase{"1.2", "1.2.0", false},
        DowngradeCase{"1.3.0", "1.3.0-beta", true}, DowngradeCase{"1.3.0-beta", "1.3.0-rc", false},
        DowngradeCase{"1.3.0-beta", "1.3.0", false}, DowngradeCase{"2.0+build5", "2.0", false},
        DowngradeCase{"2.0", "2.0+build5", false}, DowngradeCase{"latest", "1.0", false},
        DowngradeCase{"1.0", "latest", true}, DowngradeCase{"1.0", "1.0", false}, DowngradeCase{"2", "10", false},
        DowngradeCase{"1.0.0", "0.9.9", true}, DowngradeCase{"1.a.5", "1.0.4", true},  // "a" counts as 0, then 4 < 5
        DowngradeCase{"1.4294967296", "1.1", false},                                   // too large for 32 bits: 0
        DowngradeCase{"1.4294967295", "1.1", true}, DowngradeCase{"1..2", "1.0.1", true},  // an empty piece counts as 0
        DowngradeCase{"", "", false}, DowngradeCase{"1.0", "1.0-", true}, DowngradeCase{"1.0-x", "1.0+y-z", false}));

// One row: the address and the exact optional text expected back, nullopt meaning no version
// found.
struct CdnCase {
    const char* url;
    std::optional<std::string> version;
};

void PrintTo(const CdnCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class CdnVersion : public ::testing::TestWithParam<CdnCase> {};

TEST_P(CdnVersion, FindsTheVersionInTheAddress) {
    const auto& c = GetParam();
    EXPECT_EQ(tess::extract_cdn_version(c.url), c.version) << c.url;
}

// Expectations are compared as whole optional strings, so the rows pin how digits, dots, hyphens,
// spaces and percent escapes in the address are joined or cut, including addresses whose only
// numbers sit in the host.
INSTANTIATE_TEST_SUITE_P(
    Cases, CdnVersion,
    ::testing::Values(CdnCase{"https://cdn.modrinth.com/data/tSsRn8pk/versions/abc/Tessarine-1.2.3.mrpack", "1.2.3"},
                      CdnCase{"https://cdn.example.com/files/Tessarine%201.2.3.mrpack", "201.2.3"},
                      CdnCase{"https://cdn.example.com/files/Tessarine 1.2.3.mrpack", "1.2.3"},
                      CdnCase{"https://cdn.example.com/files/build1-2.3.mrpack", "12.3"},
                      CdnCase{"https://cdn.example.com/files/pack-r2.mrpack", "pack-r2.mrpack"},
                      CdnCase{"https://cdn.example.com/files/pack.mrpack", std::nullopt},
                      CdnCase{"http://192.168.1.20:8080/files/pack.mrpack", "192.168.1.20"},
                      CdnCase{"http://10.0.0.1/pack.mrpack", "10.0.0.1"},
                      CdnCase{"https://cdn.example.com/v2.0/pack-1.5.mrpack", "2.0"},  // the first piece wins
                      CdnCase{"https://cdn.example.com/files/pack-v1.2.3-beta.mrpack", "1.2.3"},
                      CdnCase{"https://cdn.example.com/files/pack_1.2.", "1.2"},  // one trailing dot dropped
                      CdnCase{"https://cdn.example.com/files/x2.y3.1.4.mrpack",
                              "3.1.4"},  // "2." closes on "y" without a dot left
                      CdnCase{"https://cdn.example.com/files/my pack 2.mrpack", "2.mrpack"},
                      CdnCase{"https://cdn.example.com/files/", std::nullopt}, CdnCase{"", std::nullopt}));

}  // namespace
