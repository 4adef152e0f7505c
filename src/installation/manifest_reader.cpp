/*
 * Turns the text of a pack manifest into its records, field by field. parse_manifest reads the
 * top-level members, then each entry of files through read_file_entry and the dependencies through
 * read_dependencies. The first failure at any level becomes the whole result. Required members
 * fail when missing or of the wrong type, while hashes are read leniently and never fail the
 * manifest.
 */
#include "installation/manifest_reader.hpp"

#include <limits>

#include "utils/json.hpp"

namespace tess {
namespace {

constexpr std::string_view requirement_variants =
    "one of `required`, `optional`, `unsupported`, `Required`, `Optional`, `Unsupported`";

// Lower-case and capitalised spellings map to the same value; any other text fails with the list
// of accepted spellings.
Result<Requirement> read_requirement(const Json& value) {
    if (!value.is_string()) return fail(invalid_type_text(value, "enum Requirement"));
    const auto& text = value.get_ref<const std::string&>();
    if (text == "required" || text == "Required") return Requirement::required;
    if (text == "optional" || text == "Optional") return Requirement::optional;
    if (text == "unsupported" || text == "Unsupported") return Requirement::unsupported;
    return fail("unknown variant `" + text + "`, expected " + std::string(requirement_variants));
}

Result<ModrinthFileEnv> read_env(const Json& value) {
    auto record = JsonRecord::from(value, "ModrinthFileEnv");
    if (!record) return record.failure();
    ModrinthFileEnv env;
    // Both members are looked up before either is interpreted, so a missing "server" is reported
    // ahead of a bad "client" value.
    auto client = record->required({"client"});
    if (!client) return client.failure();
    auto server = record->required({"server"});
    if (!server) return server.failure();
    auto client_value = read_requirement(**client);
    if (!client_value) return client_value.failure();
    auto server_value = read_requirement(**server);
    if (!server_value) return server_value.failure();
    env.client = *client_value;
    env.server = *server_value;
    return env;
}

// The optional digests of a file: texts under "sha1" and "sha512". Either of them given as
// something other than a text is remembered, so that the file fails its verification instead
// of going unverified. Other members are ignored.
ModrinthFileHashes read_hashes(const Json* value) {
    ModrinthFileHashes hashes;
    if (value == nullptr || !value->is_object()) return hashes;
    // Only the first member found with a non-text value is named in malformed, and sha1 is looked
    // at before sha512.
    auto text_member = [&](const char* name) -> std::optional<std::string> {
        auto it = value->find(name);
        if (it == value->end()) return std::nullopt;
        if (!it->is_string()) {
            if (!hashes.malformed) hashes.malformed = name;
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    hashes.sha1 = text_member("sha1");
    hashes.sha512 = text_member("sha512");
    return hashes;
}

// A single non-text item rejects the whole list, so no download address is silently dropped.
Result<std::vector<std::string>> read_text_list(const Json& value) {
    if (!value.is_array()) return fail(invalid_type_text(value, "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_string()) return fail(invalid_type_text(item, "a string"));
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

Result<ModrinthFile> read_file_entry(const Json& value) {
    auto record = JsonRecord::from(value, "ModrinthFile");
    if (!record) return record.failure();
    ModrinthFile file;

    auto path = record->text({"path"});
    if (!path) return path.failure();
    file.path = std::move(*path);

    auto env = record->optional({"env"});
    if (!env) return env.failure();
    // A null pointer from optional means the member is absent, and env then stays empty.
    if (*env != nullptr) {
        auto read = read_env(**env);
        if (!read) return read.failure();
        file.env = *read;
    }

    auto downloads = record->required({"downloads"});
    if (!downloads) return downloads.failure();
    auto urls = read_text_list(**downloads);
    if (!urls) return urls.failure();
    file.downloads = std::move(*urls);

    // The limit is the full 64-bit range, so any unsigned integer the reader accepts fits
    // file_size.
    auto size = record->unsigned_integer({"file_size", "fileSize"}, std::numeric_limits<std::uint64_t>::max());
    if (!size) return size.failure();
    file.file_size = *size;

    auto hashes = record->optional({"hashes"});
    if (!hashes) return hashes.failure();
    // read_hashes takes a possibly null pointer and cannot fail, so a missing or non-object hashes
    // member leaves the file without digests.
    file.hashes = read_hashes(*hashes);
    return file;
}

Result<ModrinthDependencies> read_dependencies(const Json& value) {
    auto record = JsonRecord::from(value, "ModrinthDependencies");
    if (!record) return record.failure();
    ModrinthDependencies deps;
    auto minecraft = record->text({"minecraft"});
    if (!minecraft) return minecraft.failure();
    deps.minecraft = std::move(*minecraft);
    auto quilt = record->optional_text({"quilt_loader", "quilt-loader"});
    if (!quilt) return quilt.failure();
    deps.quilt_loader = std::move(*quilt);
    auto fabric = record->optional_text({"fabric_loader", "fabric-loader"});
    if (!fabric) return fabric.failure();
    deps.fabric_loader = std::move(*fabric);
    auto forge = record->optional_text({"forge"});
    if (!forge) return forge.failure();
    deps.forge = std::move(*forge);
    return deps;
}

}  // namespace

Result<ModrinthManifest> parse_manifest(std::string_view text) {
    auto document = parse_json(text, DuplicateMembers::remember);
    if (!document) return document.failure();
    auto record = JsonRecord::from(*document, "ModrinthManifest");
    if (!record) return record.failure();
    ModrinthManifest manifest;

    // Capping at 255 makes the narrowing cast below exact; a larger format version fails here
    // instead of wrapping.
    auto format =
        record->unsigned_integer({"format_version", "formatVersion"}, std::numeric_limits<std::uint8_t>::max());
    if (!format) return format.failure();
    manifest.format_version = static_cast<std::uint8_t>(*format);

    auto game = record->text({"game"});
    if (!game) return game.failure();
    manifest.game = std::move(*game);

    auto version_id = record->text({"version_id", "versionId"});
    if (!version_id) return version_id.failure();
    manifest.version_id = std::move(*version_id);

    auto name = record->text({"name"});
    if (!name) return name.failure();
    manifest.name = std::move(*name);

    auto files = record->required({"files"});
    if (!files) return files.failure();
    // The array type is checked here, and one bad entry fails the whole manifest, with files kept
    // in document order.
    if (!(*files)->is_array()) return fail(invalid_type_text(**files, "a sequence"));
    manifest.files.reserve((*files)->size());
    for (const auto& entry : **files) {
        auto file = read_file_entry(entry);
        if (!file) return file.failure();
        manifest.files.push_back(std::move(*file));
    }

    // Dependencies are read last, so an error in files is reported before any error in
    // dependencies.
    auto dependencies = record->required({"dependencies"});
    if (!dependencies) return dependencies.failure();
    auto deps = read_dependencies(**dependencies);
    if (!deps) return deps.failure();
    manifest.dependencies = std::move(*deps);
    return manifest;
}

}  // namespace tess
