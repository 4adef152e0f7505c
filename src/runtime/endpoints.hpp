// Addresses of the outside services. They are build settings; the headless runner may replace
// them for its run before any command starts (the installer itself never does).
#pragma once

#include <string>

namespace tess {

struct Endpoints {
    std::string modrinth_api_base;  // + "/project/{id}/version"
    std::string fabric_meta_base;   // + "/v2/versions/loader/{minecraft}/{fabric}/profile/json"
    std::string quilt_meta_base;    // + "/v3/versions/loader/{minecraft}/{quilt}/profile/json"
    std::string forge_maven_base;   // + "/maven/net/minecraftforge/forge/..."
    std::string mojang_meta_base;   // + "/mc/game/version_manifest.json"
};

const Endpoints& endpoints();
void replace_endpoints(Endpoints replacement);

}  // namespace tess
