/*
 * Registers the two asynchronous metadata commands as lambdas. They pass minecraftPath (and
 * newVersion) to check_modpack_metadata or fix_metadata_version and return its failure, or else
 * its value as JSON.
 */
#include "commands/metadata_commands.hpp"

#include "installation/metadata_check.hpp"

namespace tess {

void register_metadata_commands(CommandTable& table) {
    table.add("check_modpack_metadata", CommandKind::async,
              [](CommandCall& call) -> CommandResult { return check_modpack_metadata(call.text("minecraftPath")); });
    table.add("fix_metadata_version", CommandKind::async, [](CommandCall& call) -> CommandResult {
        const std::string minecraft_path = call.text("minecraftPath");
        const std::string new_version = call.text("newVersion");
        auto fixed = fix_metadata_version(minecraft_path, new_version);
        if (!fixed) return fixed.failure();
        return Json(*fixed);
    });
}

}  // namespace tess
