/*
 * Text forms of the instance paths, built with join_path rather than std::filesystem for the
 * commands that answer with text.
 */
#include "model/instance_layout.hpp"

#include "platform/host_path.hpp"

namespace tess {

std::string InstanceLayout::instance_dir_text(std::string_view minecraft_dir, std::string_view name) {
    return join_path(join_path(minecraft_dir, instances_folder_name), name);
}

std::string InstanceLayout::metadata_file_text(std::string_view minecraft_dir) {
    // Uses the default instance name, giving <minecraft>/instances/tessarine/mrpack_meta.json.
    return join_path(instance_dir_text(minecraft_dir), metadata_file_name);
}

}  // namespace tess
