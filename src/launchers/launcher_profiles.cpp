/*
 * Reads, edits and writes the Minecraft Launcher's launcher_profiles.json for one instance. The
 * instance folder text is both the gameDir written and the key for finding an existing entry; if
 * no entry matches, a hash of modpack id and instance name becomes the key. An existing entry is
 * merged so members the player added survive, and the whole document is written back through
 * replace_file_content.
 */
#include "launchers/launcher_profiles.hpp"

#include "launchers/profile_icon.hpp"
#include "model/instance_layout.hpp"
#include "platform/file_digest.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "utils/console.hpp"
#include "utils/path_join.hpp"
#include "utils/time_text.hpp"

namespace tess {
namespace {

// The failure text, printed first as an "ERROR: " line.
Failure report(const std::string& message) {
    // Printing before failing keeps the console log and the returned error in step.
    println("ERROR: " + message);
    return fail(message);
}

}  // namespace

std::string instance_directory_text(const std::string& game_path, const std::string& instance_name) {
    return InstanceLayout::instance_dir_text(game_path, instance_name);
}

std::string profiles_file_path(const std::string& game_path) { return join_path(game_path, "launcher_profiles.json"); }

std::string new_profile_key(const std::string& modpack_id, const std::string& instance_name) {
    // The key is deterministic: the same modpack id and instance name always give the same key, so
    // a repeated install without a gameDir match lands on the same entry.
    return digest_hex(modpack_id + instance_name, "md5");
}

std::optional<std::string> find_profile_key(const Json& profiles, const std::string& instance_directory) {
    if (!profiles.is_object()) return std::nullopt;
    // Iteration follows the document's own order, so with several matches the earliest entry wins.
    for (const auto& [key, entry] : profiles.items()) {
        if (!entry.is_object()) continue;
        auto game_dir = entry.find("gameDir");
        if (game_dir == entry.end() || !game_dir->is_string()) continue;
        if (game_dir->get_ref<const std::string&>() == instance_directory) return key;
    }
    return std::nullopt;
}

Json make_profile_entry(const Modpack& modpack, const std::string& instance_directory, const std::string& icon_base64,
                        const std::string& time_text) {
    Json entry = Json::object();
    entry["created"] = time_text;
    entry["gameDir"] = instance_directory;
    entry["lastUsed"] = time_text;
    entry["lastVersionId"] = modpack.id;
    entry["type"] = "custom";
    entry["icon"] = "data:image/png;base64," + icon_base64;
    entry["name"] = modpack.name;
    return entry;
}

Json refresh_profile_entry(const Json& existing, Json ours) {
    // A non-object entry is simply replaced by ours.
    if (!existing.is_object()) return ours;
    for (const auto& [name, value] : existing.items()) {
        // Our members always win: an entry {"name":"Old","javaArgs":"-Xmx4G"} becomes ours with
        // name set to the modpack name, keeping javaArgs; created is also reset to the new time.
        if (!ours.contains(name)) ours[name] = value;
    }
    return ours;
}

Status install_launcher_profile(const Modpack& modpack, const std::string& game_path, const std::string& instance_name,
                                const std::vector<std::string>& icon_candidates) {
    const std::string instance_dir = instance_directory_text(game_path, instance_name);
    println("Installing launcher profile for modpack: id=" + modpack.id + ", name=" + modpack.name);
    println("  - gamepath: " + game_path);
    println("  - application_dir: " + instance_dir);

    const std::string icon = load_profile_icon(icon_candidates);

    const std::string path = profiles_file_path(game_path);
    println("  - profiles_path: " + path);
    // A missing file fails without an "ERROR:" line, and the file is never created here.
    if (!attributes_readable(path)) return fail("launcher_profiles.json does not exist at: " + path);

    auto content = read_file(path);
    if (!content) return report("Unable to open launcher_profiles.json: " + content.error());
    auto parsed = parse_json(*content);
    if (!parsed) {
        // Only the reason: the file holds the player's access tokens.
        println("ERROR: Unable to parse launcher_profiles.json: " + parsed.error());
        return fail("Unable to parse launcher_profiles.json: " + parsed.error());
    }
    Json document = std::move(*parsed);

    // One timestamp is used for both created and lastUsed.
    Json entry = make_profile_entry(modpack, instance_dir, icon, rfc3339_utc_now());

    // Checking contains before taking a reference matters: operator[] would silently add an empty
    // "profiles" member.
    if (!document.is_object() || !document.contains("profiles")) {
        return report("No 'profiles' field found in launcher_profiles.json");
    }
    Json& profiles = document["profiles"];
    if (!profiles.is_object()) return report("'profiles' in launcher_profiles.json is not an object");

    println("Checking for existing profiles pointing to our game directory");
    std::string key;
    if (auto found = find_profile_key(profiles, instance_dir)) {
        key = *found;
        println("Found existing profile with key: " + key);
        println("Updating existing profile with key: " + key);
        entry = refresh_profile_entry(profiles[key], std::move(entry));
    } else {
        // Only used when no entry's gameDir matches the instance folder.
        key = new_profile_key(modpack.id, instance_name);
        println("Creating new profile with key: " + key);
        // An earlier entry under the same key keeps what the player added to it, too.
        if (auto earlier = profiles.find(key); earlier != profiles.end()) {
            entry = refresh_profile_entry(*earlier, std::move(entry));
        }
    }
    println("Using profile key: " + key + " for modpack ID: " + modpack.id);
    println("IMPORTANT: Setting lastVersionId in launcher profile to: " + modpack.id);
    // Assignment keeps the key's position when it already existed.
    profiles[key] = std::move(entry);

    println("Writing updated profiles to: " + path);
    // The file stays the player's: links, permissions and a refusal to write are respected,
    // and a failure half-way leaves it as it was.
    if (auto written = replace_file_content(path, pretty_json(document)); !written) {
        return report("Unable to create launcher_profiles.json for writing: " + written.error());
    }
    println("Launcher profile successfully installed/updated for modpack: " + modpack.id);
    return {};
}

Result<bool> launcher_profile_exists(const std::string& game_path, const std::string& instance_name) {
    println("Checking if launcher profile exists for: " + instance_name);
    const std::string path = profiles_file_path(game_path);
    // A missing file is a plain false, not a failure, so a first install is not treated as an
    // error.
    if (!attributes_readable(path)) {
        println("launcher_profiles.json does not exist at: " + path);
        return false;
    }
    auto content = read_text_file(path);
    if (!content) return content.failure();
    auto parsed = parse_json(*content);
    if (!parsed) return parsed.failure();
    const std::string instance_dir = instance_directory_text(game_path, instance_name);

    const Json& document = *parsed;
    // find is only called on an object; for any other document the end iterator stands for "no
    // profiles".
    auto profiles = document.is_object() ? document.find("profiles") : document.end();
    if (profiles == document.end() || !profiles->is_object()) {
        println("No profiles found pointing to our instance directory");
        return false;
    }
    if (find_profile_key(*profiles, instance_dir)) {
        println("Found profile pointing to our instance directory");
        return true;
    }
    println("No profiles found pointing to our instance directory");
    return false;
}

}  // namespace tess
