/*
 * Turns the manifest text into an UpdateManifest. It runs parse_json, then uses JsonRecord lookups
 * for the required version and platforms and the optional notes and pub_date, and calls
 * read_package for each platform entry. The first problem found ends parsing, with its failure
 * text passed up unchanged.
 */
#include "shell/updater_manifest.hpp"

#include "utils/json.hpp"

namespace tess::updater {
namespace {

// Failures are prefixed with the platform name, e.g. `platform "linux-x86_64": the signature is
// empty`. Empty url or signature strings are rejected here, so later code can count on both being
// present.
Result<UpdatePackage> read_package(const Json& value, const std::string& platform) {
    auto wrap = [&](const std::string& message) { return fail("platform \"" + platform + "\": " + message); };
    auto record = JsonRecord::from(value, "UpdatePackage");
    if (!record) return wrap(record.error());
    auto url = record->text({"url"});
    if (!url) return wrap(url.error());
    auto signature = record->text({"signature"});
    if (!signature) return wrap(signature.error());
    if (url->empty()) return wrap("the package address is empty");
    if (signature->empty()) return wrap("the signature is empty");
    return UpdatePackage{std::move(*url), std::move(*signature)};
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
    auto document = parse_json(text);
    if (!document) return fail("not valid JSON: " + document.error());
    auto record = JsonRecord::from(*document, "UpdateManifest");
    if (!record) return record.failure();

    UpdateManifest manifest;
    auto version = record->text({"version"});
    if (!version) return version.failure();
    manifest.version = std::move(*version);
    auto notes = record->optional_text({"notes"});
    if (!notes) return notes.failure();
    // Missing notes and pub_date become "", so an empty field cannot be told apart from an absent
    // one afterwards.
    manifest.notes = notes->value_or("");
    auto pub_date = record->optional_text({"pub_date"});
    if (!pub_date) return pub_date.failure();
    manifest.pub_date = pub_date->value_or("");

    auto platforms = record->required({"platforms"});
    if (!platforms) return platforms.failure();
    if (!(*platforms)->is_object()) return fail(invalid_type_text(**platforms, "a map of platforms"));
    // One malformed entry fails the whole manifest, even when it is for a platform other than this
    // build's.
    for (const auto& [name, entry] : (*platforms)->items()) {
        auto package = read_package(entry, name);
        if (!package) return package.failure();
        manifest.platforms.emplace(name, std::move(*package));
    }
    return manifest;
}

}  // namespace tess::updater
