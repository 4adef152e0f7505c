/*
 * Keeps copies of what a run overwrites and writes them back when asked. before_loader saves the
 * loader version file. before_profile saves launcher_profiles.json and the instance's entry in it,
 * and after_profile records the file as the profile step left it. The two touched flags make
 * restore act only on steps that began. restore prefers a set-aside loader directory over the
 * saved version file, and it writes the whole profiles file back only when nothing changed it
 * after the profile step; otherwise it puts back just the saved entry.
 */
#include "installation/installation_rollback.hpp"

#include <system_error>

#include "launchers/launcher_profiles.hpp"
#include "model/instance_layout.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "runtime/logging.hpp"
#include "utils/path_text.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_if_present(const fs::path& path) {
    // A missing file and an unreadable one both give none, so restore treats them alike and puts
    // back nothing for either.
    if (!attributes_readable(path)) return std::nullopt;
    auto content = read_file(path);
    if (!content) return std::nullopt;
    return std::move(*content);
}

}  // namespace

InstallationRollback::InstallationRollback(fs::path game_dir, std::string loader_id,
                                           std::optional<fs::path> set_aside_loader_dir)
    : game_dir_(std::move(game_dir)),
      loader_id_(std::move(loader_id)),
      set_aside_loader_dir_(std::move(set_aside_loader_dir)) {}

void InstallationRollback::before_loader() {
    loader_touched_ = true;
    // When no version file exists yet, nothing is recorded, and restore leaves whatever the loader
    // step writes.
    loader_file_ = read_if_present(InstanceLayout(game_dir_).version_file(loader_id_));
}

void InstallationRollback::before_profile() {
    profile_touched_ = true;
    const std::string game_path = path_text(game_dir_);
    profiles_before_ = read_if_present(profiles_file_path(game_path));
    if (!profiles_before_) return;
    auto document = parse_json(*profiles_before_);
    if (!document || !document->is_object() || !document->contains("profiles")) return;
    const Json& profiles = (*document)["profiles"];
    // The entry is found by the instance directory's text. With no match, entry_key_ stays empty
    // and restore leaves the profiles alone.
    entry_key_ = find_profile_key(profiles, instance_directory_text(game_path, std::string(instance_name)));
    if (entry_key_) entry_ = profiles.at(*entry_key_);
}

void InstallationRollback::after_profile() {
    profiles_after_ = read_if_present(profiles_file_path(path_text(game_dir_)));
}

void InstallationRollback::restore() {
    const InstanceLayout layout(game_dir_);
    std::error_code ec;
    if (set_aside_loader_dir_ && attributes_readable(*set_aside_loader_dir_)) {
        const fs::path version_dir = layout.version_dir(loader_id_);
        fs::remove_all(version_dir, ec);
        // The rename runs only after the current directory is fully removed. A failure of either
        // step is logged, and the profile part of restore still runs.
        if (!ec) fs::rename(*set_aside_loader_dir_, version_dir, ec);
        if (ec)
            log::error("Could not put back the loader directory " + path_text(version_dir) + ": " + os_error_text(ec));
    } else if (loader_touched_ && loader_file_) {
        const fs::path file = layout.version_file(loader_id_);
        std::error_code made;
        fs::create_directories(file.parent_path(), made);
        if (auto written = write_file_atomically(file, *loader_file_); !written) {
            log::error("Could not put back the loader version file " + path_text(file) + ": " + written.error());
        }
    }

    // With no saved entry, an entry that the run added is left in place.
    if (!profile_touched_ || !entry_key_) return;
    const std::string path = profiles_file_path(path_text(game_dir_));
    auto current = read_if_present(path);
    if (!current) return;
    if (profiles_before_ && current == profiles_after_) {
        // Nobody else wrote the file since: it goes back exactly as it was.
        if (auto written = write_file_atomically(path, *profiles_before_); !written) {
            log::error("Could not put back launcher_profiles.json: " + written.error());
        }
        return;
    }
    // The file changed after the profile step, so only the instance's entry is replaced and the
    // other changes are kept. A document that cannot be parsed or has no profiles object is left
    // as it is.
    auto document = parse_json(*current);
    if (!document || !document->is_object() || !document->contains("profiles") ||
        !(*document)["profiles"].is_object()) {
        return;
    }
    (*document)["profiles"][*entry_key_] = entry_;
    if (auto written = write_file_atomically(path, pretty_json(*document)); !written) {
        log::error("Could not put back the launcher profile: " + written.error());
    }
}

void InstallationRollback::discard() {
    if (!set_aside_loader_dir_) return;
    std::error_code ec;
    fs::remove_all(*set_aside_loader_dir_, ec);
}

}  // namespace tess
