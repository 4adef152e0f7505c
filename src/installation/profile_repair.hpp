// Repairing the launcher profile of an instance whose profile the player deleted: the instance
// folder and its metadata are made usable, launcher_profiles.json is saved to
// launcher_profiles.json.bak, the profile is written and checked, and the saved copy is put
// back when the profile could not be written or is still missing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launchers/launcher_adapter.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

using LauncherAdapterFactory = std::function<std::unique_ptr<LauncherAdapter>(std::string_view launcher_type)>;

// The modpack argument with "launcher_type" set to the command's launcher type, when the
// argument is an object without one and a type was given.
Json modpack_with_launcher_type(Json modpack, const std::optional<std::string>& launcher_type);

// Repairs the profile of the instance "tessarine" under `gamepath`. `modpack` is the command's
// modpack argument; its launcher type selects the adapter made by `make_adapter`.
Status repair_launcher_profile(const Json& modpack, const std::string& gamepath,
                               const LauncherAdapterFactory& make_adapter = make_launcher_adapter);

}  // namespace tess
