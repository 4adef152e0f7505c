// The small synchronous commands that give the front end facts about the machine.
#include "commands/utility_commands.hpp"

#include "launchers/directories.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "platform/platform.hpp"
#include "runtime/log_files.hpp"
#include "runtime/logging.hpp"
#include "utils/path_join.hpp"
#include "utils/path_text.hpp"

namespace tess {
namespace {

// Returns the directory lookup's failure unchanged; otherwise answers the path as a JSON string.
CommandResult get_minecraft_directory(CommandCall&) {
    log::info("Getting Minecraft directory");
    auto dir = minecraft_directory();
    if (!dir) return dir.failure();
    log::info("Minecraft directory: " + *dir);
    return Json(*dir);
}

CommandResult get_downloads_directory(CommandCall&) {
    log::info("Getting downloads directory");
    auto dir = downloads_directory();
    if (!dir) return dir.failure();
    log::info("Downloads directory: " + *dir);
    return Json(*dir);
}

CommandResult path_join(CommandCall& call) {
    auto path = call.text("path");
    auto second = call.text("secondPath");
    log::debug("Joining paths: " + path + " and " + second);
    // Only the joined text is answered. Whether the result exists is not checked.
    return Json(join_path(path, second));
}

CommandResult directory_exists(CommandCall& call) {
    auto path = call.text("path");
    log::debug("Checking if directory exists: " + path);
    // There is no failure case: any problem reading the path simply answers false.
    return Json(is_existing_directory(path));
}

CommandResult get_env_var(CommandCall& call) {
    auto name = call.text("varName");
    auto value = platform::get_env(name);
    // An unset variable and a value that is not valid UTF-8 both give the same "not found"
    // failure, because the answer must be JSON text.
    if (!value || !is_valid_utf8(*value)) return fail("Environment variable " + name + " not found");
    return Json(*value);
}

CommandResult get_log_file_path(CommandCall&) {
    // The newest log is chosen again on each call, so this command and get_log_content each make
    // their own choice.
    auto file = select_newest_log();
    if (!file) return file.failure();
    return Json(path_text(*file));
}

CommandResult get_log_content(CommandCall&) {
    auto file = select_newest_log();
    if (!file) return file.failure();
    // Reads the whole file into memory; a read error is prefixed with "Failed to read log file: ".
    auto text = read_text_file(*file);
    if (!text) return fail("Failed to read log file: " + text.error());
    return Json(std::move(*text));
}

}  // namespace

// All seven are synchronous, unlike the launcher and metadata commands.
void register_utility_commands(CommandTable& table) {
    table.add("get_minecraft_directory", CommandKind::sync, get_minecraft_directory);
    table.add("get_downloads_directory", CommandKind::sync, get_downloads_directory);
    table.add("get_log_file_path", CommandKind::sync, get_log_file_path);
    table.add("get_log_content", CommandKind::sync, get_log_content);
    table.add("get_env_var", CommandKind::sync, get_env_var);
    table.add("path_join", CommandKind::sync, path_join);
    table.add("directory_exists", CommandKind::sync, directory_exists);
}

}  // namespace tess
