// Fault injection for folder listings: this test program provides its own readdir(), which
// passes every call through to the C library's, except for the folder that a test arms, where
// chosen calls fail with EIO as a failing disk or network share would.
#pragma once

#include <filesystem>
#include <set>

namespace tess::testing {

// While alive, the listed calls of readdir() (counted from 1, per opening of the folder) on
// `folder` fail with EIO. A call number of 0 makes every call fail.
class ReaddirFault {
public:
    ReaddirFault(const std::filesystem::path& folder, std::set<int> failing_calls);
    ~ReaddirFault();
    ReaddirFault(const ReaddirFault&) = delete;
    ReaddirFault& operator=(const ReaddirFault&) = delete;
};

}  // namespace tess::testing
