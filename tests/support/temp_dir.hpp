// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tess::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view child) const { return path_ / std::string(child); }

private:
    std::filesystem::path path_;
};

// Writes a file, creating its parent folders.
void write_text(const std::filesystem::path& path, std::string_view content);
// Reads a whole file ("" when it is missing).
std::string read_text(const std::filesystem::path& path);

}  // namespace tess::testing
