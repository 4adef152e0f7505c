/*
 * Keeps the service base addresses in one process-wide value, built from the build settings on
 * first use and overwritten whole by replace_endpoints.
 */
#include "runtime/endpoints.hpp"

#include "build_settings.hpp"

namespace tess {
namespace {

Endpoints& current() {
    static Endpoints value{
        std::string(build::modrinth_api_base), std::string(build::fabric_meta_base),
        std::string(build::quilt_meta_base),   std::string(build::forge_maven_base),
        std::string(build::mojang_meta_base),
    };
    return value;
}

}  // namespace

const Endpoints& endpoints() { return current(); }
void replace_endpoints(Endpoints replacement) { current() = std::move(replacement); }

}  // namespace tess
