/*
 * Builds a mod loader's version file for an instance. The loader is picked from the pack's
 * dependencies in the order Quilt, Fabric, Forge, and its launch profile is fetched as JSON from
 * the matching meta service. The profile is then stamped with the pack's loader ID and a _metadata
 * record, completed from the vanilla version manifest when it lacks an asset index, and written
 * under the versions folder. install_loader drives this path, loader_request picks the address,
 * and is_plain_segment checks every text that becomes a path or address segment.
 */
#include "installation/loader_install.hpp"

#include <fstream>
#include <optional>
#include <system_error>

#include "model/instance_layout.hpp"
#include "net/http_client.hpp"
#include "platform/host_path.hpp"
#include "runtime/endpoints.hpp"
#include "utils/console.hpp"
#include "utils/json.hpp"
#include "utils/path_text.hpp"

namespace tess {
namespace {

enum class LoaderSource { quilt, fabric, forge };

struct LoaderRequest {
    LoaderSource source;
    std::string url;
};

// The loader ID names a folder and a file under versions, and the versions are path segments
// of the meta services' addresses: neither may step into another folder or address.
bool is_plain_segment(const std::string& text) {
    // Empty, "." and ".." are refused before the character scan, since they contain no forbidden
    // character yet still name the current or parent folder.
    if (text.empty() || text == "." || text == "..") return false;
    for (unsigned char c : text) {
        // Control characters, both separators, the address's query, fragment and escape starters,
        // and the colon are refused; "1.20.1" passes, "1.20/1" fails on the slash.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '?' || c == '#' || c == '%' || c == ':')
            return false;
    }
    return true;
}

// The first loader present wins, in the order Quilt, Fabric, Forge. For minecraft "1.20.1" with
// only fabric "0.15.7" the address is fabric_meta_base +
// "/v2/versions/loader/1.20.1/0.15.7/profile/json". The texts are joined unchecked here;
// install_loader checks them before the address is requested.
std::optional<LoaderRequest> loader_request(const std::string& minecraft, const ModrinthDependencies& deps) {
    const Endpoints& hosts = endpoints();
    if (deps.quilt_loader) {
        return LoaderRequest{LoaderSource::quilt, hosts.quilt_meta_base + "/v3/versions/loader/" + minecraft + "/" +
                                                      *deps.quilt_loader + "/profile/json"};
    }
    if (deps.fabric_loader) {
        return LoaderRequest{LoaderSource::fabric, hosts.fabric_meta_base + "/v2/versions/loader/" + minecraft + "/" +
                                                       *deps.fabric_loader + "/profile/json"};
    }
    // Forge's coordinates join both versions, so "1.20.1" and "47.2.0" give
    // .../forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar.
    if (deps.forge) {
        const std::string both = minecraft + "-" + *deps.forge;
        return LoaderRequest{LoaderSource::forge, hosts.forge_maven_base + "/maven/net/minecraftforge/forge/" + both +
                                                      "/forge-" + both + "-installer.jar"};
    }
    return std::nullopt;
}

// GET and read as JSON; nullopt when either fails.
std::optional<Json> fetch_json(http::Session& session, const std::string& url) {
    // The reasons behind a transport or parse failure are dropped; callers only learn that no JSON
    // came back.
    auto response = session.get(url);
    if (!response) return std::nullopt;
    auto parsed = parse_json(response->body);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// Copies "assetIndex" (and "assets" when the profile has none) from the vanilla version the
// profile inherits from. Any failure leaves the profile as it is, without a word.
void complete_asset_index(Json& profile, http::Session& session) {
    auto inherits = profile.find("inheritsFrom");
    if (inherits == profile.end() || !inherits->is_string()) return;
    const std::string vanilla_id = inherits->get<std::string>();
    println("Checking if we need to fetch additional asset information from vanilla version: " + vanilla_id);
    // The vanilla ID is announced even when the profile already has an asset index, and in that
    // case nothing is fetched.
    if (profile.contains("assetIndex")) return;
    println("Asset index is missing, attempting to fetch from vanilla version");

    auto manifest = fetch_json(session, endpoints().mojang_meta_base + "/mc/game/version_manifest.json");
    if (!manifest || !manifest->is_object()) return;
    auto versions = manifest->find("versions");
    if (versions == manifest->end() || !versions->is_array()) return;
    std::optional<std::string> url;
    // The first entry whose id equals the inherited version and whose url is a text is used; later
    // entries with the same id are ignored.
    for (const auto& entry : *versions) {
        if (!entry.is_object()) continue;
        auto id = entry.find("id");
        auto entry_url = entry.find("url");
        if (id != entry.end() && id->is_string() && id->get<std::string>() == vanilla_id && entry_url != entry.end() &&
            entry_url->is_string()) {
            url = entry_url->get<std::string>();
            break;
        }
    }
    if (!url) return;

    println("Found matching vanilla version, fetching details from: " + *url);
    auto vanilla = fetch_json(session, *url);
    if (!vanilla || !vanilla->is_object()) return;
    if (auto index = vanilla->find("assetIndex"); index != vanilla->end()) {
        println("Adding asset index information from vanilla version");
        // The asset index is absent at this point, so this adds it; "assets" is copied only when
        // the profile does not carry its own.
        profile["assetIndex"] = *index;
    }
    if (auto assets = vanilla->find("assets"); assets != vanilla->end() && !profile.contains("assets")) {
        profile["assets"] = *assets;
    }
}

}  // namespace

// Reads deps.minecraft, while install_loader builds its address from its minecraft_version
// argument, so the two texts may differ.
std::string standard_loader_id(const ModrinthDependencies& deps) {
    if (deps.quilt_loader) return "quilt-loader-" + deps.minecraft + "-" + *deps.quilt_loader;
    if (deps.fabric_loader) return "fabric-loader-" + deps.minecraft + "-" + *deps.fabric_loader;
    if (deps.forge) return "forge-" + deps.minecraft + "-" + *deps.forge;
    return "minecraft-" + deps.minecraft;
}

Status install_loader(const std::filesystem::path& game_dir, const std::string& loader_id,
                      const std::string& minecraft_version, const ModrinthDependencies& deps,
                      const std::string& standard_id, http::Session& session) {
    // The loader ID becomes both a folder and a file name, so it is checked before anything
    // touches the disk.
    if (!is_plain_segment(loader_id)) return fail("Invalid loader ID: " + loader_id);

    const auto version_dir = InstanceLayout(game_dir).version_dir(loader_id);
    std::error_code ec;
    std::filesystem::create_directories(version_dir, ec);
    if (ec) return fail("Unable to create loader directory");

    auto request = loader_request(minecraft_version, deps);
    // The folder is created first, so a pack without a loader still ends with an empty
    // versions/<loader_id> folder and a success.
    if (!request) return {};

    // Every version text that went into the address is checked before the address is requested;
    // absent loaders appear as null pointers and are skipped.
    for (const auto* version :
         {&minecraft_version, deps.quilt_loader ? &*deps.quilt_loader : nullptr,
          deps.fabric_loader ? &*deps.fabric_loader : nullptr, deps.forge ? &*deps.forge : nullptr}) {
        if (version != nullptr && !is_plain_segment(*version))
            return fail("Invalid version in pack dependencies: " + *version);
    }

    println("Fetching loader configuration from URL: " + request->url);
    println("Using loader modpack ID: " + loader_id + " (internal standard ID: " + standard_id + ")");
    if (request->source == LoaderSource::forge) {
        println("Forge installation not yet implemented");
        return {};
    }

    // The client's reason follows, so that a time-out or a refused connection can be told apart.
    auto response = session.get(request->url);
    if (!response) return fail("Unable to fetch loader configuration: " + response.error());
    auto parsed = parse_json(response->body);
    if (!parsed) return fail("Unable to get body from loader configuration response");
    Json profile = std::move(*parsed);

    // The meta service's own ID is kept for messages and _metadata before being replaced; a
    // profile that is not an object, or has no text id, reports "unknown".
    std::string original_id = "unknown";
    if (profile.is_object()) {
        auto id = profile.find("id");
        if (id != profile.end() && id->is_string()) original_id = id->get<std::string>();
    }
    println("Received loader configuration for: " + original_id);
    if (!profile.is_object()) return fail("Loader config is not an object");
    println("Original loader ID: " + original_id);

    // Renaming the profile keeps its id equal to the folder and file name it is written under.
    profile["id"] = loader_id;
    Json metadata = Json::object();
    metadata["modpackId"] = loader_id;
    metadata["standardLoaderId"] = standard_id;
    metadata["originalId"] = original_id;
    metadata["minecraftVersion"] = minecraft_version;
    profile["_metadata"] = std::move(metadata);

    // Runs after the rename, and its failures are silent, so the file is written with or without
    // an asset index.
    complete_asset_index(profile, session);

    const auto file_path = version_dir / (loader_id + ".json");
    println("Writing loader config to: " + path_text(file_path));
    std::ofstream out(file_path, std::ios::binary | std::ios::trunc);
    if (!out) return fail("Unable to create loader config");
    const std::string text = pretty_json(profile);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing before the state check makes a failed write show up here as a failure.
    out.flush();
    if (!out) return fail("Unable to write to loader config");

    println("Successfully created loader configuration with ID: " + loader_id +
            " (internal standard ID: " + standard_id + ")");
    return {};
}

}  // namespace tess
