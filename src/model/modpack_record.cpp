/*
 * Turns a command's modpack argument into a Modpack and a launcher type. read_modpack_argument
 * calls read_modpack, which accepts a bare id string or a JSON record read by modpack_from_json.
 * launcher_type_of then picks the launcher from an explicit field, or else from the id. Any reader
 * failure comes back prefixed with "Invalid modpack data: ".
 */
#include "model/modpack_record.hpp"

namespace tess {

Result<Modpack> modpack_from_json(const Json& value) {
    auto record = JsonRecord::from(value, "Modpack");
    if (!record) return record.failure();
    Modpack modpack;
    // The four required text fields are read in order, and the first one that is missing or has
    // the wrong type ends the read with its reason.
    for (auto [field, target] :
         {std::pair{"id", &modpack.id}, std::pair{"name", &modpack.name},
          std::pair{"description", &modpack.description}, std::pair{"version", &modpack.version}}) {
        auto text = record->text({field});
        if (!text) return text.failure();
        *target = std::move(*text);
    }
    auto changelog = record->optional_text({"changelog"});
    if (!changelog) return changelog.failure();
    // An explicit null changelog fails as the wrong type; only a missing key falls back to the
    // empty text.
    if (auto* raw = value.contains("changelog") ? &value["changelog"] : nullptr; raw && raw->is_null()) {
        return fail(invalid_type_text(*raw, "a string"));
    }
    modpack.changelog = changelog->value_or("");

    auto installed = record->optional({"is_installed"});
    if (!installed) return installed.failure();
    // is_installed stays false when absent; when it is present, it must be a boolean.
    if (*installed != nullptr) {
        if (!(*installed)->is_boolean()) return fail(invalid_type_text(**installed, "a boolean"));
        modpack.is_installed = (*installed)->get<bool>();
    }
    auto installed_version = record->optional_text({"installed_version"});
    if (!installed_version) return installed_version.failure();
    modpack.installed_version = std::move(*installed_version);
    return modpack;
}

Result<Modpack> read_modpack(const Json& argument) {
    if (argument.is_string()) {
        // A bare string is only an id: the other fields get fixed values, is_installed stays
        // false, and installed_version stays empty.
        Modpack modpack;
        modpack.id = argument.get<std::string>();
        modpack.name = "Tessarine";
        modpack.description = "Tessarine Modpack Instalador";
        modpack.version = "latest";
        return modpack;
    }
    return modpack_from_json(argument);
}

std::string launcher_type_of(const Json& argument, const Modpack& modpack) {
    if (argument.is_object()) {
        auto it = argument.find("launcher_type");
        if (it != argument.end() && it->is_string()) return it->get<std::string>();
    }
    // For example, the id "tess-modrinth-pack" with no launcher_type gives "modrinth"; the match
    // is case-sensitive.
    return modpack.id.find("modrinth") != std::string::npos ? std::string(launcher_modrinth)
                                                            : std::string(launcher_minecraft);
}

Result<ModpackArgument> read_modpack_argument(const Json& argument) {
    auto modpack = read_modpack(argument);
    if (!modpack) return fail("Invalid modpack data: " + modpack.error());
    std::string type = launcher_type_of(argument, *modpack);
    return ModpackArgument{std::move(*modpack), std::move(type)};
}

}  // namespace tess
