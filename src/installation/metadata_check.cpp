/*
 * Reports on, and rewrites, the metadata file kept inside a modpack instance. Both public
 * functions derive the instance directory from the Minecraft path through InstanceLayout, then
 * probe the directory and the metadata file with attributes_readable before reading the file as
 * JSON. check_modpack_metadata returns its findings as a JSON answer. fix_metadata_version
 * replaces a version_number found in suspicious_versions with the given one and writes the file
 * back.
 */
#include "installation/metadata_check.hpp"

#include <filesystem>
#include <vector>

#include "model/instance_layout.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "runtime/logging.hpp"
#include "utils/console.hpp"

namespace tess {
namespace {

// Versions that an earlier installer wrote by mistake, taken from a CDN address that held
// "%20" before the version number.
const std::vector<std::string> suspicious_versions = {"201.0.0"};

std::filesystem::path as_path(const std::string& text) { return path_from_text(text); }

std::string instance_path_text(std::string_view minecraft_path) {
    return InstanceLayout::instance_dir_text(minecraft_path);
}

// Each version is dumped as a JSON string, so the single listed entry prints as ["201.0.0"].
std::string suspicious_list_text() {
    std::string text = "[";
    for (std::size_t i = 0; i < suspicious_versions.size(); ++i) {
        if (i > 0) text += ", ";
        text += Json(suspicious_versions[i]).dump();
    }
    return text + "]";
}

}  // namespace

// The answer's members show how far the check got: exists alone is false when the instance is
// missing, exists and meta_exists are false when the metadata file is missing, both are true plus
// error when reading or parsing fails, and both are true plus meta_content on success.
Json check_modpack_metadata(std::string_view minecraft_path) {
    log::info("Checking modpack metadata at: " + std::string(minecraft_path));
    const std::string instance = instance_path_text(minecraft_path);
    log::info("Instance path: " + instance);

    Json answer = Json::object();
    if (!attributes_readable(as_path(instance))) {
        log::info("Instance directory does not exist");
        answer["exists"] = false;
        answer["message"] = "Instance directory does not exist";
        answer["path"] = instance;
        return answer;
    }

    const std::string metadata = join_path(instance, metadata_file_name);
    if (!attributes_readable(as_path(metadata))) {
        log::info("Metadata file does not exist: " + metadata);
        answer["exists"] = false;
        answer["meta_exists"] = false;
        answer["message"] = "Metadata file does not exist";
        answer["path"] = metadata;
        return answer;
    }

    answer["exists"] = true;
    answer["meta_exists"] = true;
    auto text = read_text_file(as_path(metadata));
    if (!text) {
        log::error("Error reading metadata file: " + text.error());
        answer["error"] = "Error reading metadata file: " + text.error();
        return answer;
    }
    log::info("Successfully read metadata file");

    auto document = parse_json(*text);
    if (!document) {
        log::error("Error parsing metadata content: " + document.error());
        answer["error"] = "Error parsing metadata content: " + document.error();
        // The unparsed text goes back with the error so the caller can show what the file held.
        answer["raw_content"] = std::move(*text);
        return answer;
    }
    log::info("Successfully parsed metadata content");
    answer["meta_content"] = std::move(*document);
    return answer;
}

// Returns false when there is nothing to change (no instance, no metadata file, or a version
// outside the list), true after rewriting, and a failure when reading, parsing or writing goes
// wrong; only version_number is changed.
Result<bool> fix_metadata_version(std::string_view minecraft_path, const std::string& new_version) {
    println("METADATA FIX: Starting metadata fix check");
    println("METADATA FIX: Minecraft path: " + std::string(minecraft_path));
    println("METADATA FIX: New version to use: " + new_version);

    const std::string instance = instance_path_text(minecraft_path);
    println("METADATA FIX: Instance directory: " + instance);
    if (!attributes_readable(as_path(instance))) {
        println("METADATA FIX: Instance directory doesn't exist, nothing to fix");
        return false;
    }

    const std::string metadata = join_path(instance, metadata_file_name);
    println("METADATA FIX: Metadata path: " + metadata);
    if (!attributes_readable(as_path(metadata))) {
        println("METADATA FIX: Metadata file doesn't exist, nothing to fix");
        return false;
    }

    auto text = read_text_file(as_path(metadata));
    if (!text) {
        println("METADATA FIX: Failed to read metadata file: " + text.error());
        return fail("Failed to read metadata file: " + text.error());
    }
    println("METADATA FIX: Successfully read metadata file");

    auto document = parse_json(*text);
    if (!document) {
        println("METADATA FIX: Failed to parse metadata: " + document.error());
        return fail("Failed to parse metadata: " + document.error());
    }
    println("METADATA FIX: Successfully parsed metadata");

    // A document that is not an object, or has no text version_number, leaves current blank, which
    // matches no listed version.
    std::string current;
    if (document->is_object()) {
        auto version = document->find("version_number");
        if (version != document->end() && version->is_string()) current = version->get<std::string>();
    }
    println("METADATA FIX: Current version in metadata: '" + current + "'");

    bool suspicious = false;
    // Compares against every listed version; a single match is enough.
    for (const auto& value : suspicious_versions) suspicious = suspicious || value == current;
    if (!suspicious) {
        println("METADATA FIX: Version '" + current + "' is not in suspicious list " + suspicious_list_text() +
                ", no fix needed");
        return false;
    }

    println("METADATA FIX: Found corrupted version: " + current + ", updating to " + new_version);
    (*document)["version_number"] = new_version;
    // The whole document is written back with pretty_json over the same file it was read from.
    if (auto written = write_file(as_path(metadata), pretty_json(*document)); !written) {
        println("METADATA FIX: Failed to write updated metadata: " + written.error());
        return fail("Failed to write updated metadata: " + written.error());
    }
    println("METADATA FIX: Successfully fixed corrupted metadata");
    return true;
}

}  // namespace tess
