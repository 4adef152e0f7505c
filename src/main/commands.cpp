// The installer's fifteen commands. Each module registers its own.
#include "installation/install_flow.hpp"
#include "main/cancel_command.hpp"
#include "main/command_bridge.hpp"
#include "main/download_mrpack_command.hpp"
#include "main/launcher_commands.hpp"
#include "main/metadata_commands.hpp"
#include "main/utility_commands.hpp"

namespace tess {

void register_all_commands(CommandTable& table) {
    register_install_command(table);
    register_cancel_command(table);
    register_utility_commands(table);
    register_metadata_commands(table);
    register_launcher_commands(table);
    register_download_mrpack_command(table);
}

}  // namespace tess
