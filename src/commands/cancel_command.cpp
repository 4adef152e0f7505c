#include "commands/cancel_command.hpp"

#include <cstdio>

#include "bridge/cancellation.hpp"
#include "runtime/logging.hpp"
#include "utils/console.hpp"

namespace tess {

void register_cancel_command(CommandTable& table) {
    table.add("cancel_installation", CommandKind::async, [](CommandCall&) -> CommandResult {
        log::info("Cancellation requested from frontend");
        cancellation_flag().store(true);
        println("Cancellation requested");
        return Json(nullptr);
    });
}

}  // namespace tess
