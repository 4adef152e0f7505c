// The log viewer's choice of the newest log when reading the log folder fails part-way.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <set>

#include "faults/readdir_fault.hpp"
#include "runtime/log_files.hpp"
#include "support/temp_dir.hpp"

namespace {

using tess::testing::TempDir;
using tess::testing::write_text;

// One parameter case: label names the test instance, and failing_calls holds the readdir() call
// numbers, counted from 1 per opening of the folder, that ReaddirFault turns into EIO.
struct ListingFault {
    const char* label;
    std::set<int> failing_calls;
};

// Lets GoogleTest print a case by its label in failure messages instead of dumping its bytes.
void PrintTo(const ListingFault& c, std::ostream* os) { *os << c.label; }

class LogListingFault : public ::testing::TestWithParam<ListingFault> {
protected:
    // Six run-N.log files are dated 10 + N minutes back (run-3 gets now minus 13 minutes) and
    // newest.log is dated now, so exactly one file is newest whatever order the folder lists them
    // in.
    void SetUp() override {
        const auto now = std::filesystem::file_time_type::clock::now();
        for (int i = 0; i < 6; ++i) {
            const auto path = logs() / ("run-" + std::to_string(i) + ".log");
            write_text(path, "x");
            std::filesystem::last_write_time(path, now - std::chrono::minutes(10 + i));
        }
        write_text(newest(), "newest");
        std::filesystem::last_write_time(newest(), now);
    }
    std::filesystem::path logs() const { return dir / "logs"; }
    std::filesystem::path newest() const { return logs() / "newest.log"; }
    TempDir dir;
};

TEST_P(LogListingFault, OnlyTheEntryThatCannotBeReadIsPassedOver) {
    // Armed before newest_log_in opens the folder; a failing call returns before the C library's
    // readdir runs, so no entry is used up and a later call still yields it.
    tess::testing::ReaddirFault fault(logs(), GetParam().failing_calls);
    auto chosen = tess::newest_log_in(logs());
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, newest());
}

// The cases fail the first call, the second, every odd call up to 5, and four calls in a row; the
// lambda makes each label the instance's name.
INSTANTIATE_TEST_SUITE_P(Cases, LogListingFault,
                         ::testing::Values(ListingFault{"first_read", {1}}, ListingFault{"second_read", {2}},
                                           ListingFault{"several_reads", {1, 3, 5}},
                                           ListingFault{"several_in_a_row", {2, 3, 4, 5}}),
                         [](const auto& info) { return std::string(info.param.label); });

// Call number 0 fails every readdir() on the folder, so a.log is never listed and the result is
// the plain "No log files found" error rather than an I/O error.
TEST(LogListingFaultForGood, AFolderThatNeverListsEndsWithoutLogFiles) {
    TempDir dir;
    write_text(dir / "logs/a.log", "a");
    tess::testing::ReaddirFault fault(dir / "logs", {0});
    auto chosen = tess::newest_log_in(dir / "logs");
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), "No log files found");
}

}  // namespace
