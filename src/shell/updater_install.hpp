// Installing an offered update over the running installer.
#pragma once

#include "shell/updater_check.hpp"
#include "utils/result.hpp"

namespace tess::updater {

// Downloads the offered package into a temporary file beside the executable, checks its
// signature against the built-in public key, makes it executable and renames it over the
// executable in one step. On any failure the temporary file is removed and the executable is
// left as it was; the failure text says what went wrong.
Status install_update(const UpdateSettings& settings, const UpdateOffer& offer);

}  // namespace tess::updater
