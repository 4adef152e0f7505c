// The installer's entry in the Minecraft Launcher's launcher_profiles.json: the rule that finds
// it, its key, its members, and the rewrite of the file. Everything else in the file is kept,
// in content and in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/modpack_record.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

// <game_path>/instances/<instance_name>, joined by the platform's rules: both the gameDir
// written into the profile and the text that existing profiles are matched against.
std::string instance_directory_text(const std::string& game_path, const std::string& instance_name);

// <game_path>/launcher_profiles.json
std::string profiles_file_path(const std::string& game_path);

// Key of a new entry: MD5 of the modpack id followed by the instance name, 32 lowercase hex digits.
std::string new_profile_key(const std::string& modpack_id, const std::string& instance_name);

// The first entry of `profiles` (in file order) whose gameDir is a text equal, byte for byte,
// to the instance directory. Entries without a text gameDir are passed over.
std::optional<std::string> find_profile_key(const Json& profiles, const std::string& instance_directory);

// The entry the installer writes: created, gameDir, lastUsed, lastVersionId, type, icon, name.
Json make_profile_entry(const Modpack& modpack, const std::string& instance_directory, const std::string& icon_base64,
                        const std::string& time_text);

// The refreshed value of an existing entry: our members, then every other member the player
// or the launcher had added, in their order.
Json refresh_profile_entry(const Json& existing, Json ours);

// Adds or refreshes the instance's entry and rewrites the file (replace_file_content: through
// a symbolic link, with its permissions, never split from its hard links, refused when it is
// read-only). The file must exist: it is never created. The icon is looked for in
// `icon_candidates`. When the file cannot be parsed, only the reason is printed, never the
// content, which holds the player's access tokens.
Status install_launcher_profile(const Modpack& modpack, const std::string& game_path, const std::string& instance_name,
                                const std::vector<std::string>& icon_candidates);

// Whether an entry points at the instance. A missing file, a missing or malformed `profiles`
// and no match all give false; an unreadable file or invalid JSON is a failure.
Result<bool> launcher_profile_exists(const std::string& game_path, const std::string& instance_name);

}  // namespace tess
