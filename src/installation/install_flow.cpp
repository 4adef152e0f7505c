#include "installation/install_flow.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "installation/content_cleaning.hpp"
#include "installation/installation_rollback.hpp"
#include "installation/instance_preparation.hpp"
#include "installation/instance_records.hpp"
#include "installation/listed_files.hpp"
#include "installation/loader_install.hpp"
#include "installation/pack_archive.hpp"
#include "installation/pack_download.hpp"
#include "launchers/launcher_adapter.hpp"
#include "model/install_events.hpp"
#include "model/instance_layout.hpp"
#include "model/modpack_record.hpp"
#include "net/download_settings.hpp"
#include "net/http_client.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "runtime/logging.hpp"
#include "utils/console.hpp"
#include "utils/path_text.hpp"
#include "utils/saturating.hpp"

namespace tess {
namespace {

constexpr std::string_view override_folders[] = {"overrides", "client-overrides"};

// What the log says when the final event of a failed run cannot be sent.
std::string_view transmission_failure_text(std::string_view message) {
    if (message == install_cancelled_text) return "Error while transmitting cancellation";
    if (message.starts_with("Error installing loader: ")) return "Error while transmitting loader error";
    if (message.starts_with("Error installing launcher profile: ")) return "Error while transmitting profile error";
    return "Error while transmitting download error";
}

// One run of the installation: the state that lives for the length of a call.
//
// Nothing the player uses is replaced until everything the new version needs is on disk: the
// archive is fetched and read, the listed files are staged (downloaded and verified, or kept
// from the instance when unchanged) in the staging folder, and only then are the previous
// pack files removed, the staged files moved in, the overrides copied and the records written.
// The loader and profile steps come before the listed files; a failure or a cancellation from
// there on until the files go in puts back the previous loader version file and profile entry.
class InstallationRun {
public:
    InstallationRun(Modpack modpack, std::string launcher_type, std::filesystem::path game_dir, EventSink& events,
                    CancelCheck cancelled)
        : modpack_(std::move(modpack)),
          launcher_type_(std::move(launcher_type)),
          game_dir_(std::move(game_dir)),
          layout_(game_dir_),
          events_(events),
          cancelled_(std::move(cancelled)),
          session_([this] { return cancelled_() || first_failure_.load() == Side::setup; }) {}

    // Every stage either completes or ends the run with the failure text for install-done.
    void run(std::optional<bool> is_update_mode) {
        if (auto outcome = stages(is_update_mode); !outcome) {
            give_up();
            emit(event_install_done, install_failed_payload(outcome.error()),
                 transmission_failure_text(outcome.error()));
            return;
        }
        emit(event_install_done, install_succeeded_payload(), "Error while transmitting installation result");
    }

private:
    Status stages(std::optional<bool> is_update_mode) {
        auto prepared = prepare_instance(modpack_, is_update_mode, game_dir_, events_);
        if (!prepared) return prepared.failure();
        instance_dir_ = prepared->instance_dir;
        pack_dir_ = prepared->pack_dir;
        is_downgrade_ = prepared->is_downgrade;
        rollback_.emplace(game_dir_, modpack_.id, prepared->set_aside_loader_dir);

        auto archive = fetch_modpack_archive(modpack_, instance_dir_, session_);
        if (!archive) {
            if (cancelled_()) return fail(std::string(install_cancelled_text));
            return fail("Error downloading modpack: " + archive.error());
        }
        // The record names the version installed, not the word "latest".
        if (modpack_.version == "latest" && archive->version_number) modpack_.version = *archive->version_number;

        auto manifest = read_modpack_archive(archive->path, pack_dir_);
        if (!manifest) {
            log::error("Error parsing modpack archive: " + manifest.error());
            return fail("Error parsing modpack archive");
        }
        std::uint64_t total = 0;
        for (const auto& file : manifest->files) total = add_saturating(total, file.file_size);
        emit(event_total_filesize, total_filesize_payload(total), "Error while transmitting total filesize");
        log::info("Modpack extracted to " + path_text(pack_dir_));

        auto staged = prepare_files_and_launcher(*manifest);
        if (!staged) return staged.failure();
        for (const auto& file : manifest->files) changed_paths_.push_back(file.path);
        return commit(*staged);
    }

    // The loader and the launcher profile, and the listed files staged. For the Minecraft
    // Launcher the files are fetched while the loader and profile steps run (on a thread and a
    // client of their own), so that their requests cost no time; a failure of either side
    // stops the other, and a loader or profile failure is the one reported. The Modrinth App
    // cannot take a profile: its run still ends there, before any listed file is fetched.
    Result<std::vector<StagedFile>> prepare_files_and_launcher(const ModrinthManifest& manifest) {
        const StagingPlaces places{instance_dir_, layout_.staged_files_dir()};
        if (launcher_type_ == "modrinth") {
            if (auto installed = install_mod_loader(manifest, session_); !installed) return installed.failure();
            if (cancelled_()) return fail(std::string(install_cancelled_text));
            if (auto profiled = install_launcher_profile(); !profiled) return profiled.failure();
            return stage_listed_files(manifest, places, session_, events_, download_connections());
        }

        Status setup;
        std::thread setup_thread([&] {
            http::Session::Settings settings = session_.settings();
            settings.cancelled = [this] { return cancelled_() || first_failure_.load() == Side::files; };
            http::Session side(std::move(settings));
            setup = install_mod_loader(manifest, side);
            // The loader passes over a failed asset-index request in silence; one that a
            // cancellation cut short still ends the run.
            if (setup && cancelled_()) setup = fail(std::string(install_cancelled_text));
            if (setup) setup = install_launcher_profile();
            if (!setup) claim_first_failure(Side::setup);
        });
        auto staged = stage_listed_files(manifest, places, session_, events_, download_connections());
        if (!staged) claim_first_failure(Side::files);
        setup_thread.join();
        if (!setup && first_failure_.load() == Side::setup) return setup.failure();
        if (!staged) return staged.failure();
        if (!setup) return setup.failure();
        return staged;
    }

    enum class Side { none, setup, files };
    void claim_first_failure(Side side) {
        Side none = Side::none;
        first_failure_.compare_exchange_strong(none, side);
    }

    // The point of no return: the previous pack files make way for the new ones.
    Status commit(const std::vector<StagedFile>& staged) {
        committed_ = true;
        clean_content_directories(instance_dir_, read_changed_paths(instance_dir_), is_downgrade_, events_);
        for (const auto& file : staged) {
            if (auto placed = place_staged_file(file); !placed) return placed;
        }
        for (auto name : override_folders) {
            if (auto copied = copy_overrides(name); !copied) return copied;
        }
        if (auto written = write_changed_paths(instance_dir_, changed_paths_); !written) {
            log::error("Error writing changed paths: " + written.error());
            return fail("Error writing changed paths");
        }
        if (auto written = write_install_metadata(instance_dir_, modpack_); !written) return written;
        for (auto name : override_folders) {
            if (auto checked = restore_missing_mods(name); !checked) return checked;
        }
        if (auto written = write_changed_paths(instance_dir_, changed_paths_); !written) {
            log::error("Error writing updated changed paths: " + written.error());
            return fail("Error writing updated changed paths");
        }
        rollback_->discard();
        remove_staging();
        return {};
    }

    // A run that ends before its commit leaves the instance as it found it.
    void give_up() {
        if (!instance_dir_.empty() && !committed_) {
            if (rollback_) rollback_->restore();
        }
        if (!instance_dir_.empty()) remove_staging();
    }

    void remove_staging() {
        std::error_code ec;
        std::filesystem::remove_all(layout_.staging_dir(), ec);
        if (ec) log::error("Could not remove " + path_text(layout_.staging_dir()) + ": " + os_error_text(ec));
    }

    // Moves a staged file to its place in the instance (a rename: the staging folder is inside
    // the instance; a copy when a linked folder puts the place on another file system).
    Status place_staged_file(const StagedFile& file) {
        const auto target = instance_dir_ / file.path;
        if (auto made = create_parent(target); !made) return made;
        std::error_code ec;
        std::filesystem::rename(file.staged, target, ec);
        if (ec == std::errc::cross_device_link) {
            std::filesystem::copy_file(file.staged, target, std::filesystem::copy_options::overwrite_existing, ec);
        }
        if (ec) {
            log::error("Error placing file " + path_text(target) + ": " + os_error_text(ec));
            return fail("Error placing file " + file.path + ": " + os_error_text(ec));
        }
        return {};
    }

    Status install_mod_loader(const ModrinthManifest& manifest, http::Session& session) {
        const std::string& loader_id = modpack_.id;
        const std::string standard_id = standard_loader_id(manifest.dependencies);
        log::info("Using modpack ID as loader ID for consistency: " + loader_id);
        log::info("Fetching loader configuration from: " + standard_id);
        rollback_->before_loader();
        auto installed = install_loader(game_dir_, loader_id, manifest.dependencies.minecraft, manifest.dependencies,
                                        standard_id, session);
        if (!installed && cancelled_()) return fail(std::string(install_cancelled_text));
        if (!installed) {
            log::error("Error installing loader: " + installed.error());
            return fail("Error installing loader: " + installed.error());
        }
        log::info("Installed loader " + standard_id + " (consistent ID: " + loader_id + ")");
        return {};
    }

    Status install_launcher_profile() {
        log::info("Using launcher type for installation: " + launcher_type_);
        auto launcher = make_launcher_adapter(launcher_type_);
        log::info("Setting launcher profile with version ID: " + modpack_.id);
        rollback_->before_profile();
        auto installed = launcher->install_profile(modpack_, path_text(game_dir_), std::string(instance_name));
        rollback_->after_profile();
        if (!installed) {
            log::error("Error installing launcher profile: " + installed.error());
            return fail("Error installing launcher profile: " + installed.error());
        }
        log::info("Installed launcher profile");
        return {};
    }

    // Regular files below a folder, in walk order, never following links.
    template <class Visit>
    static Status walk_files(const std::filesystem::path& root, Visit visit) {
        std::error_code ec;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(root, ec))) return {};
        auto options = std::filesystem::directory_options::skip_permission_denied;
        for (auto it = std::filesystem::recursive_directory_iterator(root, options, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code type_error;
            if (!std::filesystem::is_regular_file(it->symlink_status(type_error)) || type_error) continue;
            if (auto visited = visit(it->path()); !visited) return visited;
        }
        return {};
    }

    static std::size_t count_mod_files(const std::filesystem::path& mods) {
        std::size_t count = 0;
        (void)walk_files(mods, [&](const std::filesystem::path&) -> Status {
            ++count;
            return {};
        });
        return count;
    }

    // Creates the folder a file goes into.
    static Status create_parent(const std::filesystem::path& file) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) {
            log::error("Error creating parent directory " + path_text(file.parent_path()) + ": " + os_error_text(ec));
            return fail("Error creating parent directory");
        }
        return {};
    }

    static Status copy_into_place(const std::filesystem::path& from, const std::filesystem::path& to,
                                  std::string_view failure) {
        if (auto made = create_parent(to); !made) return made;
        std::error_code ec;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            log::error(std::string(failure) + " " + path_text(from) + ": " + os_error_text(ec));
            return fail(std::string(failure));
        }
        return {};
    }

    Status copy_overrides(std::string_view name) {
        const auto source = pack_dir_ / name;
        const auto mods = source / "mods";
        if (attributes_readable(mods)) {
            log::info("Found mods in override path: " + path_text(mods));
            log::info("Number of mod files in override path: " + std::to_string(count_mod_files(mods)));
        }
        return walk_files(source, [&](const std::filesystem::path& file) -> Status {
            auto relative = file.lexically_relative(source);
            if (relative.empty()) return fail("Error getting relative path");
            changed_paths_.push_back(path_text(relative.make_preferred()));
            return copy_into_place(file, instance_dir_ / relative, "Error copying file");
        });
    }

    Status restore_missing_mods(std::string_view name) {
        const auto source = pack_dir_ / name / "mods";
        if (!attributes_readable(source)) return {};
        log::info("Final check: Ensuring mods from " + path_text(source) + " are in final mods directory");
        return walk_files(source, [&](const std::filesystem::path& file) -> Status {
            auto relative = file.lexically_relative(source);
            if (relative.empty()) return fail("Error getting relative path");
            const auto destination = instance_dir_ / "mods" / relative;
            if (attributes_readable(destination)) return {};
            log::info("Found missing mod file, copying: " + path_text(file) + " -> " + path_text(destination));
            if (auto copied = copy_into_place(file, destination, "Error copying mod file in final check"); !copied)
                return copied;
            std::string entry = "mods/" + path_text(relative.make_preferred());
            if (std::find(changed_paths_.begin(), changed_paths_.end(), entry) == changed_paths_.end()) {
                changed_paths_.push_back(std::move(entry));
            }
            return {};
        });
    }

    void emit(std::string_view event, const Json& payload, std::string_view failure_text) {
        if (auto sent = events_.emit(event, payload); !sent) {
            log::error(std::string(failure_text) + ": " + sent.error());
        }
    }

    Modpack modpack_;
    std::string launcher_type_;
    std::filesystem::path game_dir_;
    InstanceLayout layout_;
    EventSink& events_;
    CancelCheck cancelled_;
    std::atomic<Side> first_failure_{Side::none};
    http::Session session_;  // the run's requests, over kept-alive connections
    std::filesystem::path instance_dir_;
    std::filesystem::path pack_dir_;
    bool is_downgrade_ = false;
    std::optional<InstallationRollback> rollback_;
    bool committed_ = false;
    std::vector<std::string> changed_paths_;
};

}  // namespace

Status install_modpack(const Json& modpack_argument, const std::filesystem::path& game_dir,
                       std::optional<bool> is_update_mode, EventSink& events, const CancelCheck& cancelled) {
    auto argument = read_modpack_argument(modpack_argument);
    if (!argument) return argument.failure();
    InstallationRun run(std::move(argument->modpack), std::move(argument->launcher_type), game_dir, events, cancelled);
    run.run(is_update_mode);
    return {};
}

}  // namespace tess
