/*
 * Decides how a run treats the instance and makes its directories ready. prepare_instance reads
 * the installed version from the instance metadata and compares it with the requested one to spot
 * a downgrade. It then takes the update flag from the caller or from the disk. It announces the
 * kind of run, moves the old loader directory aside on a downgrade, creates the instance and pack
 * directories, and only then sends the cleaning message. A failure to create a directory puts the
 * loader directory back first, and a status event that cannot be sent is only logged.
 */
#include "installation/instance_preparation.hpp"

#include <string_view>
#include <system_error>
#include <vector>

#include "installation/instance_records.hpp"
#include "installation/version_compare.hpp"
#include "model/install_events.hpp"
#include "model/instance_layout.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "runtime/logging.hpp"
#include "utils/debug_text.hpp"
#include "utils/json.hpp"
#include "utils/path_text.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;

std::string bool_text(bool value) { return value ? "true" : "false"; }

// A status event that cannot be sent is logged; the preparation goes on, since the instance
// on disk does not depend on anyone watching.
void send_status(EventSink& events, std::string_view message, std::string_view failure_text) {
    if (auto sent = events.emit(event_install_progress, install_status_payload(message)); !sent) {
        log::error(std::string(failure_text) + ": " + sent.error());
    }
}

// Takes versions/<id> away for a downgrade. It is moved into the staging folder so that a run
// that fails can put it back; when it cannot be moved it is removed, as it always was.
std::optional<fs::path> set_aside_old_loader_directory(const Modpack& modpack, const fs::path& game_dir) {
    log::info("Taking extra precautions for downgrade. Cleaning loader directories...");
    const InstanceLayout layout(game_dir);
    const fs::path versions = layout.versions_dir();
    // With no versions folder there is nothing to set aside, and the caller gets none.
    if (!attributes_readable(versions)) return std::nullopt;
    std::error_code ec;
    std::vector<fs::path> matches;
    // Matches are gathered first and moved afterwards, so the iteration never runs over a
    // directory that is being renamed. An iteration error ends the scan with what was already
    // found.
    for (fs::directory_iterator it(versions, ec), end; !ec && it != end; it.increment(ec)) {
        if (path_text(it->path().filename()) == modpack.id) matches.push_back(it->path());
    }
    std::optional<fs::path> set_aside;
    for (const auto& path : matches) {
        log::info("Removing old loader directory for downgrade: " + path_text(path));
        // Every match goes to the same holder, which is emptied first. create_directories
        // overwrites the error from that removal, so only a failure to create the parent or to
        // rename counts.
        const fs::path holder = layout.set_aside_loader_dir();
        std::error_code moved;
        fs::remove_all(holder, moved);
        fs::create_directories(holder.parent_path(), moved);
        if (!moved) fs::rename(path, holder, moved);
        if (!moved) {
            set_aside = holder;
            continue;
        }
        std::error_code removal;
        // When the move fails, the directory is deleted outright and set_aside is left unchanged,
        // so that loader directory cannot come back if the run fails.
        fs::remove_all(path, removal);
    }
    return set_aside;
}

void send_cleaning_status(bool is_update, bool is_downgrade, EventSink& events) {
    // One message is chosen, with downgrade ahead of update and update ahead of a new
    // installation, so a downgrade that is also an update gets the downgrade text.
    if (is_downgrade)
        send_status(events, "Preparando para downgrade, limpiando directorios...", "Failed to emit cleanup status");
    else if (is_update)
        send_status(events, "Limpiando directorios antiguos para actualización...", "Failed to emit cleanup status");
    else
        send_status(events, "Preparando directorios para instalación...", "Failed to emit cleanup status");
}

}  // namespace

std::optional<std::string> read_existing_version(const fs::path& instance_dir) {
    const fs::path metadata = instance_dir / metadata_file_name;
    if (!attributes_readable(metadata)) return std::nullopt;
    auto text = read_text_file(metadata);
    if (!text) {
        log::info("Could not read existing metadata file: " + text.error());
        return std::nullopt;
    }
    auto document = parse_json(*text);
    // A version_number that is not a string, such as the number 3, gives none, the same as a
    // missing field.
    if (!document || !document->is_object()) return std::nullopt;
    auto version = document->find("version_number");
    if (version == document->end() || !version->is_string()) return std::nullopt;
    return version->get<std::string>();
}

Result<PreparedInstance> prepare_instance(const Modpack& modpack, std::optional<bool> is_update_mode,
                                          const fs::path& game_dir, EventSink& events) {
    PreparedInstance prepared;
    const InstanceLayout layout(game_dir);
    prepared.instance_dir = layout.instance_dir();
    prepared.pack_dir = layout.pack_dir();
    const std::string instance_text = path_text(prepared.instance_dir);

    prepared.existing_version = read_existing_version(prepared.instance_dir);
    const auto& existing = prepared.existing_version;
    // A requested "latest" skips the comparison and is never treated as a downgrade. A run with no
    // readable metadata is not treated as one either.
    if (existing && modpack.version != "latest" && *existing != modpack.version) {
        log::info("Version change detected: " + *existing + " -> " + modpack.version);
        if (is_version_downgrade(*existing, modpack.version)) {
            log::info("DOWNGRADE DETECTED! Taking extra precautions for clean installation");
            prepared.is_downgrade = true;
        }
    }

    // An explicit flag wins even when the instance directory is missing. Otherwise the run counts
    // as an update only when the directory exists and the record says the pack is installed.
    if (is_update_mode) {
        prepared.is_update = *is_update_mode;
        log::info("Using explicit update mode flag from frontend: " + bool_text(prepared.is_update));
    } else {
        prepared.is_update = attributes_readable(prepared.instance_dir) && modpack.is_installed;
        log::info("No explicit update flag provided, determined update status from directory check: " +
                  bool_text(prepared.is_update));
    }

    // A downgrade sets the loader directory aside whether or not it is also an update (the
    // new-installation branch does the same), while a plain update sets nothing aside.
    if (prepared.is_update && prepared.is_downgrade) {
        log::info("Downgrade detected from " + existing.value_or("") + " to " + modpack.version);
        send_status(events, "Downgrade detectado - realizando instalación limpia...",
                    "Failed to emit downgrade status");
        prepared.set_aside_loader_dir = set_aside_old_loader_directory(modpack, game_dir);
    } else if (prepared.is_update) {
        log::info("Update detected for existing instance at: " + instance_text);
        log::info("Current version: " + debug_form(modpack.installed_version) + ", New version: " + modpack.version);
        send_status(events, "Actualizando modpack existente...", "Failed to emit update status");
    } else {
        log::info("New installation: Creating instance directory at: " + instance_text);
        send_status(events, "Instalando modpack nuevo...", "Failed to emit installation status");
        if (prepared.is_downgrade) prepared.set_aside_loader_dir = set_aside_old_loader_directory(modpack, game_dir);
    }

    // A loader directory set aside goes back when the run cannot even start.
    auto put_back_loader = [&] {
        // Rename errors are ignored because the run is already failing. The target is
        // versions/<id>, the place the directory was taken from.
        if (!prepared.set_aside_loader_dir) return;
        std::error_code ignored;
        fs::rename(*prepared.set_aside_loader_dir, layout.version_dir(modpack.id), ignored);
    };
    // The directories are made after the set-aside step, so each failure below must put the loader
    // directory back before it returns.
    std::error_code ec;
    fs::create_directories(prepared.instance_dir, ec);
    if (ec) {
        log::error("Error creating directories: " + os_error_text(ec));
        put_back_loader();
        return fail("Error creating directories");
    }
    fs::create_directories(prepared.pack_dir, ec);
    if (ec) {
        log::error("Error creating .pack directory: " + os_error_text(ec));
        put_back_loader();
        return fail("Error creating .pack directory");
    }

    send_cleaning_status(prepared.is_update, prepared.is_downgrade, events);
    return prepared;
}

}  // namespace tess
