// The installer's fifteen commands. Each group registers its own.
#include "commands/commands.hpp"

#include "commands/cancel_command.hpp"
#include "commands/install_commands.hpp"
#include "commands/launcher_commands.hpp"
#include "commands/metadata_commands.hpp"
#include "commands/utility_commands.hpp"

namespace tess {

void register_all_commands(CommandTable& table) {
    register_install_commands(table);
    register_cancel_command(table);
    register_utility_commands(table);
    register_metadata_commands(table);
    register_launcher_commands(table);
}

}  // namespace tess
