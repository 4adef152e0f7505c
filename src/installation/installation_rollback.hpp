// What an installation changes before its new files go in (the loader version file, the
// launcher profile entry, and on a downgrade the whole loader folder), kept as it was so that
// a run that fails or is cancelled can put it back. A first installation has nothing to put
// back: what it wrote stays, as it always did.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "utils/json.hpp"

namespace tess {

class InstallationRollback {
public:
    // `set_aside_loader_dir`: where preparation moved versions/<id> on a downgrade.
    InstallationRollback(std::filesystem::path game_dir, std::string loader_id,
                         std::optional<std::filesystem::path> set_aside_loader_dir);

    // Call right before the loader step writes versions/<id>/<id>.json.
    void before_loader();
    // Call right before and right after the launcher profile is written.
    void before_profile();
    void after_profile();

    // Puts back what was kept: the old loader folder or version file, and the old profile
    // entry. Failures are logged; the rest is still put back.
    void restore();
    // The run went through: what was set aside is removed.
    void discard();

private:
    std::filesystem::path game_dir_;
    std::string loader_id_;
    std::optional<std::filesystem::path> set_aside_loader_dir_;
    bool loader_touched_ = false;
    std::optional<std::string> loader_file_;  // the version file as it was
    bool profile_touched_ = false;
    std::optional<std::string> profiles_before_;  // launcher_profiles.json as it was
    std::optional<std::string> profiles_after_;   // as the profile step left it
    std::optional<std::string> entry_key_;        // the instance's entry as it was
    Json entry_;
};

}  // namespace tess
