// Where an installation lives inside a Minecraft directory. The one place that knows the
// instance folder, its records and the loader version file:
//   <minecraft>/instances/tessarine/           the instance
//   <minecraft>/instances/tessarine/.pack/     the unpacked archive
//   <minecraft>/instances/tessarine/mrpack_meta.json, .changed_paths
//   <minecraft>/instances/tessarine/.staging/  what a run prepares before it replaces anything
//   <minecraft>/versions/<id>/<id>.json        the loader version file
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tess {

inline constexpr std::string_view instance_name = "tessarine";
inline constexpr std::string_view instances_folder_name = "instances";
inline constexpr std::string_view pack_folder_name = ".pack";
inline constexpr std::string_view metadata_file_name = "mrpack_meta.json";
inline constexpr std::string_view changed_paths_file_name = ".changed_paths";
inline constexpr std::string_view versions_folder_name = "versions";
inline constexpr std::string_view staging_folder_name = ".staging";

class InstanceLayout {
public:
    explicit InstanceLayout(std::filesystem::path minecraft_dir) : minecraft_dir_(std::move(minecraft_dir)) {}

    const std::filesystem::path& minecraft_dir() const { return minecraft_dir_; }
    std::filesystem::path instance_dir() const { return instance_dir_in(minecraft_dir_); }
    std::filesystem::path pack_dir() const { return instance_dir() / pack_folder_name; }
    std::filesystem::path metadata_file() const { return instance_dir() / metadata_file_name; }
    std::filesystem::path changed_paths_file() const { return instance_dir() / changed_paths_file_name; }
    // Files downloaded for the run, and the old loader folder of a downgrade, until the run
    // either puts them in place or gives up and puts the old loader folder back.
    std::filesystem::path staging_dir() const { return instance_dir() / staging_folder_name; }
    std::filesystem::path staged_files_dir() const { return staging_dir() / "files"; }
    std::filesystem::path set_aside_loader_dir() const { return staging_dir() / "loader"; }
    std::filesystem::path versions_dir() const { return minecraft_dir_ / versions_folder_name; }
    std::filesystem::path version_dir(std::string_view id) const { return versions_dir() / std::string(id); }
    std::filesystem::path version_file(std::string_view id) const {
        return version_dir(id) / (std::string(id) + ".json");
    }

    // <minecraft>/instances/<name>, for any instance name.
    static std::filesystem::path instance_dir_in(const std::filesystem::path& minecraft_dir,
                                                 std::string_view name = instance_name) {
        return minecraft_dir / instances_folder_name / std::string(name);
    }

    // The same places as path texts joined by the running system's rules, for the commands
    // that answer with text.
    static std::string instance_dir_text(std::string_view minecraft_dir, std::string_view name = instance_name);
    static std::string metadata_file_text(std::string_view minecraft_dir);

private:
    std::filesystem::path minecraft_dir_;
};

}  // namespace tess
