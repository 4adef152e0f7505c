/*
 * Registers the three launcher commands, all asynchronous. Each reads its arguments from the call
 * and falls back to launcher_minecraft when no launcher type was sent. It then hands the work to
 * the adapter that make_launcher_adapter builds for that type. Launching and checking use the sent
 * gamepath, or minecraft_directory() when none came. Repairing needs a gamepath, and it first
 * takes the run slot so that it cannot overlap another run. Every failure goes back to the front
 * end as a failure text.
 */
#include "commands/launcher_commands.hpp"

#include "bridge/run_slot.hpp"
#include "installation/profile_repair.hpp"
#include "launchers/directories.hpp"
#include "launchers/launcher_adapter.hpp"
#include "runtime/logging.hpp"
#include "utils/debug_text.hpp"

namespace tess {
namespace {

// The Minecraft directory the front end chose, or the default one when it sent none.
Result<std::string> chosen_minecraft_directory(const std::optional<std::string>& gamepath) {
    // A sent path is returned as it is, with no check that it exists or is a directory.
    if (gamepath) return *gamepath;
    return minecraft_directory();
}

// Answers JSON null on success. Both failure paths log the same prefixed text that they return.
CommandResult launch_modpack(CommandCall& call) {
    const std::string instance_name = call.text("instanceName");
    const auto launcher_type = call.optional_text("launcherType");
    const auto gamepath = call.optional_text("gamepath");
    log::info("Launching modpack: " + instance_name);
    const std::string type = launcher_type.value_or(std::string(launcher_minecraft));
    log::info("Using launcher type: " + type);
    auto minecraft_dir = chosen_minecraft_directory(gamepath);
    if (!minecraft_dir) {
        log::error("Error launching modpack: " + minecraft_dir.error());
        return fail("Error launching modpack: " + minecraft_dir.error());
    }
    // A fresh adapter is built for each call. Only the failure side of the launch result is used.
    auto launched = make_launcher_adapter(type)->launch(*minecraft_dir, instance_name);
    if (!launched) {
        log::error("Error launching modpack: " + launched.error());
        return fail("Error launching modpack: " + launched.error());
    }
    log::info("Successfully launched modpack");
    return Json(nullptr);
}

// Answers a JSON boolean that says whether the adapter found a profile named after the instance.
CommandResult check_launcher_profile(CommandCall& call) {
    const std::string instance_name = call.text("instanceName");
    const auto launcher_type = call.optional_text("launcherType");
    const auto gamepath = call.optional_text("gamepath");
    log::info("Checking if launcher profile exists for instance: " + instance_name);
    log::info("Launcher type: " + debug_form(launcher_type));
    const std::string type = launcher_type.value_or(std::string(launcher_minecraft));
    log::info("Using launcher type: " + type);

    auto minecraft_dir = chosen_minecraft_directory(gamepath);
    // A failed directory lookup goes back unchanged, without the prefix and log line that
    // launch_modpack adds.
    if (!minecraft_dir) return minecraft_dir.failure();
    log::info("Minecraft directory: " + *minecraft_dir);

    auto exists = make_launcher_adapter(type)->check_profile(*minecraft_dir, instance_name);
    if (!exists) {
        log::error("Error checking launcher profile: " + exists.error());
        return fail("Error checking launcher profile: " + exists.error());
    }
    log::info(std::string("Launcher profile check result: exists=") + (*exists ? "true" : "false"));
    return Json(*exists);
}

CommandResult repair_launcher_profile_command(CommandCall& call) {
    Json modpack = call.any("modpack");
    const std::string gamepath = call.text("gamepath");
    const auto launcher_type = call.optional_text("launcherType");
    // The slot is keyed by the call's number. While another run holds it, the call fails with
    // another_run_text before anything is logged or repaired.
    auto ticket = take_run_slot(call.number());
    if (!ticket) return fail(std::string(another_run_text));
    log::info("Repairing launcher profile for modpack");
    log::info("Using launcher type for repair: " + launcher_type.value_or(std::string(launcher_minecraft)));
    // The launcher type travels inside the modpack JSON rather than as its own argument.
    auto repaired = repair_launcher_profile(modpack_with_launcher_type(std::move(modpack), launcher_type), gamepath);
    if (!repaired) return repaired.failure();
    return Json(nullptr);
}

}  // namespace

void register_launcher_commands(CommandTable& table) {
    table.add("repair_launcher_profile", CommandKind::async, repair_launcher_profile_command);
    table.add("check_launcher_profile", CommandKind::async, check_launcher_profile);
    table.add("launch_modpack", CommandKind::async, launch_modpack);
}

}  // namespace tess
