// libFuzzer target: any bytes as launcher_profiles.json, looked up and then rewritten with the
// installer's profile the way an installation does.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "launchers/launcher_profiles.hpp"

namespace {

std::filesystem::path game_folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("tessarine-fuzz-profiles-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = game_folder() / "launcher_profiles.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string game = game_folder().string();
    (void)tess::launcher_profile_exists(game, "tessarine");

    tess::Modpack modpack;
    modpack.id = "tSsRn8pk";
    modpack.name = "Tessarine";
    modpack.version = "1.0.0";
    // No icon file: the built-in icon keeps the run free of file look-ups.
    if (tess::install_launcher_profile(modpack, game, "tessarine", {})) {
        // A file the installer accepted and rewrote must show the profile afterwards.
        auto found = tess::launcher_profile_exists(game, "tessarine");
        if (!found || !*found) __builtin_trap();
    }
    return 0;
}
