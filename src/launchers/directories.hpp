// The default Minecraft directory, the installer's Downloads subfolder, and directory tests.
#pragma once

#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace tess {

// <profile>\AppData\Roaming\.minecraft on Windows, ~/.minecraft elsewhere. Nothing on disk is
// examined. Fails with "Unable to find user directories" without a profile folder.
Result<std::string> minecraft_directory();

// <Downloads>/tessarine, created (with its parents) when its attributes cannot be read.
// Fails with "Unable to find user directories", "Unable to find downloads directory" or
// "Failed to create tessarine directory in Downloads".
Result<std::string> downloads_directory();

// True only for an existing directory (links followed); any failure gives false.
bool is_existing_directory(std::string_view path);

}  // namespace tess
