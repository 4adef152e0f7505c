/*
 * Repairs an instance's launcher profile in a fixed order: the modpack argument is parsed and the
 * game folder checked, then the instance folder, its .pack folder and its metadata are made
 * usable, and only then is the profile touched. launcher_profiles.json is copied to a .bak beside
 * it before the adapter rewrites the profile, and that copy is written back when the install fails
 * or the follow-up check still finds no profile. The adapter comes from the injected factory,
 * chosen by the launcher type, so each profile step goes through the LauncherAdapter interface.
 * Every step is also reported on the console.
 */
#include "installation/profile_repair.hpp"

#include <filesystem>
#include <system_error>

#include "model/instance_layout.hpp"
#include "model/modpack_record.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "utils/console.hpp"
#include "utils/path_text.hpp"
#include "utils/time_text.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;

// Only used to echo an argument that could not be parsed, so a serialisation error must not
// replace the original parse error; it gives an empty text instead.
std::string serialised_or_empty(const Json& value) {
    try {
        return pretty_json(value);
    } catch (const std::exception&) {
        return {};
    }
}

// Makes sure the instance folder and its .pack folder exist.
Status prepare_instance_directory(const fs::path& instance_dir) {
    println("Checking instance directory: " + path_text(instance_dir));
    // A path whose attributes cannot be read counts as missing, so creation is tried even when the
    // folder is merely inaccessible.
    if (attributes_readable(instance_dir)) {
        println("Instance directory exists");
    } else {
        println("WARNING: Instance directory doesn't exist: " + path_text(instance_dir));
        println("Attempting to create it...");
        std::error_code ec;
        fs::create_directories(instance_dir, ec);
        if (ec) {
            const std::string message = "Failed to create instance directory: " + os_error_text(ec);
            println(message);
            return fail(message);
        }
        println("Created instance directory successfully");
    }
    // A .pack folder that cannot be created is only a warning; only a failure to create the
    // instance folder itself stops the repair.
    const fs::path pack_dir = instance_dir / pack_folder_name;
    if (!attributes_readable(pack_dir)) {
        println("Creating .pack directory");
        std::error_code ec;
        fs::create_directories(pack_dir, ec);
        if (ec) println("Warning: Failed to create .pack directory: " + os_error_text(ec));
    }
    return {};
}

// Writes placeholder metadata when there is none, and adds a missing version_number to
// metadata that is there. Only a failed placeholder stops the repair.
Status prepare_metadata(const fs::path& metadata_file, const Modpack& modpack) {
    println("Checking metadata file: " + path_text(metadata_file));
    // The placeholder takes id, name and version_number from the parsed modpack and stamps
    // installed_at with the current UTC time.
    if (!attributes_readable(metadata_file)) {
        println("WARNING: Metadata file doesn't exist. Creating placeholder...");
        Json placeholder = Json::object();
        placeholder["id"] = modpack.id;
        placeholder["name"] = modpack.name;
        placeholder["version_number"] = modpack.version;
        placeholder["installed_at"] = rfc3339_utc_now();
        const std::string text = pretty_json(placeholder);
        println("Writing metadata: " + text);
        if (auto written = write_file(metadata_file, text); !written) {
            const std::string message = "Failed to create metadata file: " + written.error();
            println(message);
            return fail(message);
        }
        println("Metadata file created successfully");
        return {};
    }

    println("Metadata file exists");
    // An unreadable or unparsable existing file is left alone and the repair goes on, so a damaged
    // metadata file never blocks a profile repair.
    auto text = read_text_file(metadata_file);
    if (!text) {
        println("Warning: Couldn't read existing metadata: " + text.error());
        return {};
    }
    println("Existing metadata: " + *text);
    auto document = parse_json(*text);
    if (!document) {
        println("Warning: Couldn't parse existing metadata: " + document.error());
        return {};
    }
    // A document that already has version_number is not rewritten, and one that is not an object
    // is left as it was.
    if (document->is_object() && document->contains("version_number")) return {};
    println("Adding missing version_number to metadata");
    if (!document->is_object()) return {};
    (*document)["version_number"] = modpack.version;
    println("Updating metadata file with fixed content");
    // The rewrite goes through a temporary file, so an interrupted write cannot leave half a
    // metadata file; a failure here is only a warning.
    if (auto written = write_file_atomically(metadata_file, pretty_json(*document)); !written) {
        println("Warning: Failed to update metadata file: " + written.error());
    }
    return {};
}

// Copies the saved launcher_profiles.json back over the file, the way the profile was written.
void restore_backup(const fs::path& backup_file, const fs::path& profiles_file) {
    println("Attempting to restore backup of launcher_profiles.json");
    auto saved = read_file(backup_file);
    // A read failure of the backup becomes the restore status, so both kinds of failure end in the
    // same "Error restoring backup" line.
    Status restored = saved ? replace_file_content(profiles_file, *saved) : Status(saved.failure());
    if (restored)
        println("Backup restored");
    else
        println("Error restoring backup: " + restored.error());
}

}  // namespace

// Takes the argument by value and gives it back; an existing launcher_type or a non-object
// argument is returned unchanged, so an explicit type in the modpack wins over the command's.
Json modpack_with_launcher_type(Json modpack, const std::optional<std::string>& launcher_type) {
    if (launcher_type && modpack.is_object() && !modpack.contains("launcher_type")) {
        modpack["launcher_type"] = *launcher_type;
    }
    return modpack;
}

// The metadata is prepared before any profile work because a failed placeholder write returns
// here, leaving launcher_profiles.json untouched.
Status repair_launcher_profile(const Json& argument, const std::string& gamepath,
                               const LauncherAdapterFactory& make_adapter) {
    println("Repairing launcher profile for modpack");
    auto modpack = read_modpack(argument);
    if (!modpack) {
        println("Error parsing modpack: " + modpack.error());
        println("Raw modpack data: " + serialised_or_empty(argument));
        return fail("Error parsing modpack: " + modpack.error());
    }

    println("Using Minecraft directory: " + gamepath);
    const fs::path game_dir(gamepath);
    // An empty path is rejected outright rather than being tested as the current directory.
    if (gamepath.empty() || !attributes_readable(game_dir)) {
        println("ERROR: Minecraft directory does not exist: " + gamepath);
        return fail("Minecraft directory does not exist: " + gamepath);
    }

    // The launcher type is worked out from both the raw argument and the parsed modpack, and it
    // alone decides which adapter the factory builds.
    const std::string launcher_type = launcher_type_of(argument, *modpack);
    println("Using launcher type for repair: " + launcher_type);
    auto adapter = make_adapter(launcher_type);

    const InstanceLayout layout(game_dir);
    if (auto prepared = prepare_instance_directory(layout.instance_dir()); !prepared) return prepared;
    if (auto prepared = prepare_metadata(layout.metadata_file(), *modpack); !prepared) return prepared;

    println("Checking if launcher profile exists before repair");
    // The pre-repair check only decides what is printed; a failed check, a missing profile and a
    // present one all go on to the repair.
    auto before = adapter->check_profile(gamepath, std::string(instance_name));
    if (!before) {
        println("Error in pre-repair check: " + before.error());
        println("Profile does not exist, repair is needed");
    } else {
        println(std::string("Pre-repair check: profile exists = ") + (*before ? "true" : "false"));
        if (*before) {
            println("NOTICE: Profile actually exists, repair may not be needed.");
            println("Continuing with repair to ensure profile is correct...");
        } else {
            println("Profile does not exist, repair is needed");
        }
    }

    const fs::path profiles_file = game_dir / "launcher_profiles.json";
    const fs::path backup_file = game_dir / "launcher_profiles.json.bak";
    // has_backup is set only after a copy succeeds, so a restore is never tried from a stale or
    // missing .bak; the copy overwrites any earlier .bak.
    bool has_backup = false;
    if (!attributes_readable(profiles_file)) {
        println("launcher_profiles.json doesn't exist, no backup needed");
    } else {
        println("Creating backup of launcher_profiles.json");
        std::error_code ec;
        fs::copy_file(profiles_file, backup_file, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            println("Warning: Failed to create backup: " + os_error_text(ec));
        } else {
            println("Backup created at " + path_text(backup_file));
            has_backup = true;
        }
    }

    println("Creating/repairing launcher profile");
    // On failure the backup is put back before the error is returned, undoing a partly written
    // profile file.
    if (auto installed = adapter->install_profile(*modpack, gamepath, std::string(instance_name)); !installed) {
        println("Error repairing launcher profile: " + installed.error());
        if (has_backup) restore_backup(backup_file, profiles_file);
        return fail("Error repairing launcher profile: " + installed.error());
    }

    println("Successfully repaired launcher profile");
    println("Verifying profile exists after repair");
    // The profile is checked again by the same adapter; a failed check is reported but does not
    // restore the backup, unlike a check that finds no profile.
    auto after = adapter->check_profile(gamepath, std::string(instance_name));
    if (!after) {
        println("Error verifying profile: " + after.error());
        return fail("Error verifying profile after repair: " + after.error());
    }
    if (*after) {
        println("VERIFICATION SUCCESSFUL: Profile now exists in launcher_profiles.json");
        return {};
    }
    println("VERIFICATION FAILED: Profile still not found after repair!");
    println("This suggests a deeper issue with launcher profile creation.");
    if (has_backup) restore_backup(backup_file, profiles_file);
    return fail("Failed to verify profile after repair");
}

}  // namespace tess
