// Test fixtures: the project's own small files under tests/fixtures, and the real files that
// others published, under ../shared/fixtures/real beside the project when it is there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tess::testing {

inline std::filesystem::path own_fixture(const std::string& name) {
    return std::filesystem::path(TESSARINE_SOURCE_DIR) / "tests" / "fixtures" / name;
}

// TESSARINE_REAL_FIXTURES, when set, names another folder (a missing one shows how a clone of
// the project alone runs).
inline std::filesystem::path real_fixtures_dir() {
    if (const char* other = std::getenv("TESSARINE_REAL_FIXTURES")) return other;
    return TESSARINE_FIXTURES_DIR;
}
inline std::filesystem::path real_fixture(const std::string& name) { return real_fixtures_dir() / name; }
inline bool real_fixtures_available() {
    std::error_code ec;
    return std::filesystem::is_directory(real_fixtures_dir(), ec);
}

}  // namespace tess::testing

// Ends the current test as skipped, with the reason, when the real fixtures are absent (a clone
// of the project alone has none).
#define SKIP_WITHOUT_REAL_FIXTURES()                                                          \
    do {                                                                                      \
        if (!::tess::testing::real_fixtures_available())                                      \
            GTEST_SKIP() << "real fixtures not found at " << ::tess::testing::real_fixtures_dir() \
                         << " (a clone of the project alone has none)";                       \
    } while (false)
