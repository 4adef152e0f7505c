/*
 * Registers cancel_installation as an async command. It gives its call number to
 * request_cancellation, which sets the shared flag, and answers null. The number is fixed when the
 * call is dispatched, so the worker thread's start time does not change which runs the
 * cancellation reaches.
 */
#include "commands/cancel_command.hpp"

#include <cstdio>

#include "bridge/run_slot.hpp"
#include "runtime/logging.hpp"
#include "utils/console.hpp"

namespace tess {

void register_cancel_command(CommandTable& table) {
    table.add("cancel_installation", CommandKind::async, [](CommandCall& call) -> CommandResult {
        log::info("Cancellation requested from frontend");
        request_cancellation(call.number());
        println("Cancellation requested");
        return Json(nullptr);
    });
}

}  // namespace tess
