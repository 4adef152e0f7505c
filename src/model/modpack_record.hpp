// The modpack record that the front end sends, and the launcher type beside it.
#pragma once

#include <optional>
#include <string>

#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

struct Modpack {
    std::string id;
    std::string name;
    std::string description;
    std::string version;  // a Modrinth version number, or "latest"
    std::string changelog;
    bool is_installed = false;
    std::optional<std::string> installed_version;
};

inline constexpr std::string_view launcher_minecraft = "minecraft";
inline constexpr std::string_view launcher_modrinth = "modrinth";

// Reads a record from a JSON object, keys in snake case only; unknown keys are ignored.
Result<Modpack> modpack_from_json(const Json& value);

// The modpack argument of a command: a plain string is the id (name "Tessarine", version
// "latest"); anything else is read as the record. Fails with the reader's reason.
Result<Modpack> read_modpack(const Json& argument);

// The launcher type: "launcher_type" of the argument when that is a string; otherwise
// "modrinth" when the id contains "modrinth", else "minecraft".
std::string launcher_type_of(const Json& argument, const Modpack& modpack);

struct ModpackArgument {
    Modpack modpack;
    std::string launcher_type;
};

// Both of the above; the failure text is "Invalid modpack data: " + reason.
Result<ModpackArgument> read_modpack_argument(const Json& argument);

}  // namespace tess
