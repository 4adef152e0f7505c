/*
 * Stubs for the Modrinth launcher adapter: installing, checking and launching each print the
 * not-implemented text and return a failure carrying that same text.
 */
#include "launchers/modrinth_launcher.hpp"

#include "utils/console.hpp"

namespace tess {
namespace {

// One helper serves all three overrides, because the same Failure value becomes a failed Status or
// a failed Result<bool> depending on where it is returned.
Failure not_implemented() {
    println(modrinth_not_implemented);
    return fail(std::string(modrinth_not_implemented));
}

}  // namespace

Status ModrinthLauncherAdapter::install_profile(const Modpack&, const std::string&, const std::string&) {
    return not_implemented();
}

Result<bool> ModrinthLauncherAdapter::check_profile(const std::string&, const std::string&) {
    return not_implemented();
}

Status ModrinthLauncherAdapter::launch(const std::string&, const std::string&) { return not_implemented(); }

}  // namespace tess
