/*
 * Works out the default Minecraft folder and the installer's Downloads subfolder from the
 * platform's user folders, and tests whether a path is an existing directory.
 */
#include "launchers/directories.hpp"

#include <filesystem>
#include <system_error>

#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "platform/platform.hpp"
#include "utils/path_text.hpp"

namespace tess {

Result<std::string> minecraft_directory() {
    auto home = platform::home_dir();
    if (!home) return fail("Unable to find user directories");
    std::filesystem::path dir = *home;
    // The segments depend on the platform, so the same code gives the AppData path on Windows and
    // the home-folder path elsewhere.
    for (const auto& segment : platform::minecraft_dir_segments()) dir /= segment;
    return path_text(dir);
}

Result<std::string> downloads_directory() {
    // The home folder is required even though only the Downloads folder is used, so both kinds of
    // lookup failure are told apart.
    if (!platform::home_dir()) return fail("Unable to find user directories");
    auto downloads = platform::downloads_dir();
    if (!downloads) return fail("Unable to find downloads directory");
    const auto dir = *downloads / "tessarine";
    // A folder that already exists is never recreated; create_directories also builds any missing
    // parents.
    if (!attributes_readable(dir)) {
        std::error_code create_error;
        std::filesystem::create_directories(dir, create_error);
        if (create_error) return fail("Failed to create tessarine directory in Downloads");
    }
    return path_text(dir);
}

// The error_code form turns permission and lookup errors into false instead of throwing.
bool is_existing_directory(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(path), ec);
}

}  // namespace tess
