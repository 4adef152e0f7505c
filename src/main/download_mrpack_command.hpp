// download_mrpack_file: saves only the pack's .mrpack archive into a folder (for players of the
// Modrinth App), reporting its size and progress through the installation events.
#pragma once

#include "main/command_bridge.hpp"

namespace tess {

// Arguments: `modpack` (the modpack record, or its id as a plain string) and `targetDir`.
// Answers with the saved file's path.
CommandResult download_mrpack_file(CommandCall& call);

void register_download_mrpack_command(CommandTable& table);

}  // namespace tess
