/*
 * Registers install_modpack and download_mrpack_file as async commands. Each one reads its
 * arguments, then takes the run slot under its call number, then does its work with a check that
 * reads the cancellation flag. The ticket frees the slot when the function returns, on success and
 * on failure. A call refused the slot returns another_run_text.
 */
#include "commands/install_commands.hpp"

#include <filesystem>

#include "bridge/cancellation.hpp"
#include "bridge/run_slot.hpp"
#include "installation/install_flow.hpp"
#include "installation/mrpack_download.hpp"
#include "model/modpack_record.hpp"
#include "utils/console.hpp"

namespace tess {
namespace {

// Passed as the cancellation check, so the work reads the current flag each time it checks.
bool flag_is_set() { return is_cancelled(); }

CommandResult install_modpack_command(CommandCall& call) {
    // The arguments are read before the slot is taken, so a rejected argument never takes the slot
    // or touches the flag.
    auto modpack = call.any("modpack");
    auto game_path = call.text("gamepath");
    auto is_update_mode = call.optional_bool("isUpdateMode");

    // Taking the slot also clears the flag, unless a cancellation was called after this call.
    auto ticket = take_run_slot(call.number());
    if (!ticket) return fail(std::string(another_run_text));
    println("Cancellation flag reset");
    auto installed =
        install_modpack(modpack, std::filesystem::path(game_path), is_update_mode, call.events(), flag_is_set);
    if (!installed) return installed.failure();
    return Json(nullptr);
}

CommandResult download_mrpack_file(CommandCall& call) {
    Json argument = call.any("modpack");
    std::filesystem::path target_dir = call.text("targetDir");

    auto ticket = take_run_slot(call.number());
    if (!ticket) return fail(std::string(another_run_text));
    // The modpack is parsed only after the slot is taken, so a malformed modpack is reported as a
    // failure and its ticket frees the slot.
    auto read = read_modpack_argument(argument);
    if (!read) return read.failure();
    auto saved = download_mrpack(read->modpack, target_dir, call.events(), flag_is_set);
    if (!saved) return saved.failure();
    return Json(*saved);
}

}  // namespace

void register_install_commands(CommandTable& table) {
    table.add("install_modpack", CommandKind::async, install_modpack_command);
    table.add("download_mrpack_file", CommandKind::async, download_mrpack_file);
}

}  // namespace tess
