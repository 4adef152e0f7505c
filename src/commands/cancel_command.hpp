#pragma once

#include "bridge/command_bridge.hpp"

namespace tess {

// cancel_installation: sets the cancellation flag and answers at once.
void register_cancel_command(CommandTable& table);

}  // namespace tess
