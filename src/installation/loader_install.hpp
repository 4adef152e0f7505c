// The mod loader's version file versions/<id>/<id>.json: the Quilt or Fabric launch profile
// from the loader's meta service, renamed to the modpack's own version ID and completed with
// the vanilla game's asset index where the profile lacks it.
#pragma once

#include <filesystem>
#include <string>

#include "installation/manifest.hpp"
#include "net/http_client.hpp"
#include "utils/result.hpp"

namespace tess {

// The conventional name of the loader version ("quilt-loader-<mc>-<quilt>",
// "fabric-loader-<mc>-<fabric>", "forge-<mc>-<forge>", else "minecraft-<mc>"); the first
// loader present wins, in that order. Used only in messages and in "_metadata".
std::string standard_loader_id(const ModrinthDependencies& deps);

// Writes <game_dir>/versions/<loader_id>/<loader_id>.json for the pack's loader (Quilt, then
// Fabric). Forge is recognised but not installed; a pack without a loader only gets the empty
// version folder. Progress goes to standard output. The requests go through `session`, with its
// limits and its cancellation.
Status install_loader(const std::filesystem::path& game_dir, const std::string& loader_id,
                      const std::string& minecraft_version, const ModrinthDependencies& deps,
                      const std::string& standard_loader_id, http::Session& session);

}  // namespace tess
