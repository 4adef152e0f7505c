/*
 * Checks tess::windows_join and tess::posix_join against tables of base, child and expected
 * result. In both, an absolute child replaces the base, a separator is added only when the base
 * lacks one, an empty base returns the child, and an empty child leaves a trailing separator.
 */
#include "utils/path_join.hpp"

#include <gtest/gtest.h>

namespace {

struct JoinCase {
    const char* base;
    const char* child;
    const char* joined;
};

// gtest calls this to show a case in failure messages and parameter listings instead of its raw
// bytes.
void PrintTo(const JoinCase& c, std::ostream* os) { *os << '"' << c.base << "\" + \"" << c.child << '"'; }

class WindowsJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(WindowsJoin, FollowsWindowsRules) {
    const auto& c = GetParam();
    EXPECT_EQ(tess::windows_join(c.base, c.child), c.joined) << c.base << " + " << c.child;
}

// A child rooted with one backslash keeps only the base's root: C:\a plus \x gives C:\x, and a
// \\server\share base keeps that share. A child with its own drive, even drive-relative like D:x,
// replaces the base entirely. A bare drive C: joins b with no separator, giving C:b.
INSTANTIATE_TEST_SUITE_P(Cases, WindowsJoin,
                         ::testing::Values(JoinCase{R"(C:\a)", "b", R"(C:\a\b)"},
                                           JoinCase{R"(C:\a\)", "b", R"(C:\a\b)"}, JoinCase{"C:/a/", "b", "C:/a/b"},
                                           JoinCase{R"(C:\a)", R"(D:\x)", R"(D:\x)"}, JoinCase{R"(C:\a)", "D:x", "D:x"},
                                           JoinCase{R"(C:\a)", R"(\x)", R"(C:\x)"},
                                           JoinCase{R"(\\server\share\a)", R"(\x)", R"(\\server\share\x)"},
                                           JoinCase{R"(C:\a)", R"(\\server\share\x)", R"(\\server\share\x)"},
                                           JoinCase{R"(C:\Users\Ana\AppData\Roaming\.minecraft\instances)", "",
                                                    R"(C:\Users\Ana\AppData\Roaming\.minecraft\instances\)"},
                                           JoinCase{"C:", "b", "C:b"}, JoinCase{"", "b", "b"},
                                           JoinCase{"relative", "b", R"(relative\b)"}));

class PosixJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(PosixJoin, FollowsPosixRules) {
    const auto& c = GetParam();
    EXPECT_EQ(tess::posix_join(c.base, c.child), c.joined) << c.base << " + " << c.child;
}

// Under POSIX rules a child starting with / replaces the base, and a base already ending in / gets
// no second one.
INSTANTIATE_TEST_SUITE_P(Cases, PosixJoin,
                         ::testing::Values(JoinCase{"/home/ana", ".minecraft", "/home/ana/.minecraft"},
                                           JoinCase{"/home/ana/", ".minecraft", "/home/ana/.minecraft"},
                                           JoinCase{"/home/ana", "/etc", "/etc"},
                                           JoinCase{"/home/ana", "", "/home/ana/"}, JoinCase{"", "x", "x"}));

}  // namespace
