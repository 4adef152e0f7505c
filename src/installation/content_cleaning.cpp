/*
 * Clears the pack folders of an instance before a new pack goes in, choosing between two ways.
 * With the previous .changed_paths, remove_previous_pack_files deletes only the listed files
 * inside mods, resourcepacks and shaderpacks and prunes the folders left empty. Without it,
 * replace_folder deletes those folders whole. On a downgrade, config is deleted whole in both
 * cases. Removal failures are logged and sent as a warning event without stopping anything.
 * create_folder then makes every folder in the list again.
 */
#include "installation/content_cleaning.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "model/install_events.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "runtime/logging.hpp"
#include "utils/path_text.hpp"
#include "utils/relative_path.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;

// The order matters: a downgrade inserts config at index 1, right after mods.
constexpr std::string_view pack_content_folders[] = {"mods", "resourcepacks", "shaderpacks"};

std::string list_text(const std::vector<std::string_view>& names) {
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += '"';
        text.append(names[i]);
        text += '"';
    }
    return text + "]";
}

void warn_removal_failed(std::string_view name, const std::string& reason, EventSink& events) {
    const std::string name_text(name);
    log::error("Failed to remove " + name_text + " directory: " + reason + ". Will attempt to continue installation.");
    // Sent as a status payload on the install-progress event, so the front end shows it among the
    // progress lines.
    auto message = "AVISO: No se pudo eliminar completamente carpeta " + name_text + ". La instalación continuará.";
    if (auto sent = events.emit(event_install_progress, install_status_payload(message)); !sent) {
        log::error("Failed to emit warning: " + sent.error());
    }
}

// Removes the folder with everything in it, then creates it again.
void replace_folder(const fs::path& instance_dir, std::string_view name, EventSink& events) {
    const fs::path path = instance_dir / name;
    const std::string name_text(name);
    // Only removes the folder; it is created again by create_folder, which runs for every name
    // afterwards. A folder whose attributes cannot be read is skipped.
    if (attributes_readable(path)) {
        log::info("Cleaning directory: " + path_text(path));
        std::error_code ec;
        // A failed remove_all may leave part of the folder behind. It is reported and the
        // installation continues.
        fs::remove_all(path, ec);
        if (!ec)
            log::info("Successfully removed " + name_text + " directory");
        else
            warn_removal_failed(name, os_error_text(ec), events);
    }
}

void create_folder(const fs::path& instance_dir, std::string_view name) {
    std::error_code ec;
    fs::create_directories(instance_dir / name, ec);
    if (!ec)
        log::info("Created fresh " + std::string(name) + " directory");
    else
        log::error("Failed to create fresh " + std::string(name) + " directory: " + os_error_text(ec));
}

// The content folder an entry of .changed_paths lies in, when it is one of the three.
std::optional<std::string_view> content_folder_of(std::string_view entry) {
    // Only the first segment counts, split at either separator: "mods\\a.jar" gives "mods", while
    // "config/x" and a bare "a.jar" give nothing. The returned view points into the static array,
    // so it outlives `entry`.
    auto end = entry.find_first_of("/\\");
    if (end == std::string_view::npos) return std::nullopt;
    auto first = entry.substr(0, end);
    for (auto name : pack_content_folders) {
        if (first == name) return name;
    }
    return std::nullopt;
}

// Removes the folders between `path` and `top` that are left empty.
void remove_empty_parents(fs::path path, const fs::path& top) {
    std::error_code ec;
    // Walks up from the removed file's folder and stops at `top`, at the first folder that is not
    // empty, or at any error. Removing instance/mods/a/b/x.jar checks mods/a/b, then mods/a, and
    // never mods itself.
    for (path = path.parent_path(); path != top && path.string().size() > top.string().size();
         path = path.parent_path()) {
        if (!fs::is_empty(path, ec) || ec) return;
        fs::remove(path, ec);
        if (ec) return;
    }
}

// The content folders in which a file could not be removed, with the first reason.
using RemovalFailures = std::vector<std::pair<std::string_view, std::string>>;

void remove_previous_pack_files(const fs::path& instance_dir, const std::vector<std::string>& previous,
                                RemovalFailures& failed) {
    for (const auto& entry : previous) {
        auto folder = content_folder_of(entry);
        // Entries outside the three folders, and entries that are not plain relative paths, are
        // left alone.
        if (!folder || !is_plain_relative_path(entry)) continue;
        std::string relative = entry;
        // Backslashes become '/' before make_preferred, so entries written with either separator
        // map to the same file.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const fs::path path = instance_dir / fs::path(relative).make_preferred();
        std::error_code ec;
        // symlink_status makes a link count as itself, so the link is removed and its target is
        // left alone. Directories and missing entries are skipped.
        auto status = fs::symlink_status(path, ec);
        if (ec || fs::is_directory(status) || !fs::exists(status)) continue;
        fs::remove(path, ec);
        if (ec) {
            log::error("Failed to remove " + path_text(path) + ": " + os_error_text(ec));
            // Each folder is reported at most once, with the first reason that came up.
            bool known = std::any_of(failed.begin(), failed.end(), [&](const auto& f) { return f.first == *folder; });
            if (!known) failed.emplace_back(*folder, os_error_text(ec));
            continue;
        }
        remove_empty_parents(path, instance_dir / *folder);
    }
}

}  // namespace

void clean_content_directories(const fs::path& instance_dir, const std::optional<std::vector<std::string>>& previous,
                               bool is_downgrade, EventSink& events) {
    log::info("Cleaning mod directories to prevent duplication...");
    std::vector<std::string_view> names(std::begin(pack_content_folders), std::end(pack_content_folders));
    // names becomes mods, config, resourcepacks, shaderpacks.
    if (is_downgrade) names.insert(names.begin() + 1, "config");

    if (previous) {
        log::info("Removing the files of the previous installation from " +
                  list_text({std::begin(pack_content_folders), std::end(pack_content_folders)}));
        RemovalFailures failed;
        remove_previous_pack_files(instance_dir, *previous, failed);
        for (const auto& [name, reason] : failed) warn_removal_failed(name, reason, events);
        if (is_downgrade) {
            log::info("Removing and recreating directories: [\"config\"]");
            replace_folder(instance_dir, "config", events);
        }
    } else {
        log::info("Removing and recreating directories: " + list_text(names));
        for (auto name : names) replace_folder(instance_dir, name, events);
    }
    // Runs in both branches. A folder that cannot be created gives only an error log line.
    for (auto name : names) create_folder(instance_dir, name);
}

}  // namespace tess
