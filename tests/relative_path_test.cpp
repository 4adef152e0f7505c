#include "utils/relative_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PathCase {
    std::string path;
    bool plain;
};

class RelativePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(RelativePath, JudgesTheTextAlone) {
    EXPECT_EQ(tess::is_plain_relative_path(GetParam().path), GetParam().plain) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelativePath,
    ::testing::Values(PathCase{"mods/sodium.jar", true}, PathCase{"config\\sodium.json", true},
                      PathCase{"./mods/a.jar", true}, PathCase{"mods/..jar", true}, PathCase{"mods/a..b.jar", true},
                      PathCase{"", false}, PathCase{"/etc/passwd", false}, PathCase{"\\Windows\\x.dll", false},
                      // ".." anywhere, even where it would stay inside as text: a linked folder on the way
                      // can take it anywhere.
                      PathCase{"../outside.jar", false}, PathCase{"saves/x/../../.bashrc_evil", false},
                      PathCase{"mods/../mods/a.jar", false}, PathCase{"mods\\..\\..\\a.jar", false},
                      PathCase{"mods/..", false},
                      // Drives and alternate data streams, on every system.
                      PathCase{"C:/evil.jar", false}, PathCase{"C:evil.jar", false}, PathCase{"D:\\evil.jar", false},
                      PathCase{"mods/a.jar:hidden", false}, PathCase{"mods/a.jar::$DATA", false},
                      PathCase{std::string("mods/a\0b.jar", 12), false}));

}  // namespace
