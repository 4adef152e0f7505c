/*
 * Decides whether a newer installer is on offer. check_for_update validates the running version,
 * fetches the manifest over HTTP, parses it, compares semantic versions and looks up the package
 * for settings.platform_key, filling one UpdateOffer as it goes. Each failure goes through
 * no_update, which logs a warning and records the reason. A manifest that is simply not newer is
 * logged at info level instead. update_platform_key builds the key the manifest's platform map is
 * meant to be searched with.
 */
#include "shell/updater_check.hpp"

#include "net/download_file.hpp"
#include "net/http_client.hpp"
#include "platform/platform.hpp"
#include "runtime/logging.hpp"
#include "shell/updater_manifest.hpp"
#include "shell/updater_semver.hpp"

namespace tess::updater {
namespace {

// Chosen at compile time. An unrecognised processor yields "unknown", so only a manifest entry
// whose key ends in "-unknown" would match such a build.
std::string_view processor_name() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#else
    return "unknown";
#endif
}

// Takes the offer by value so the fields the caller already filled (the current version, and the
// version and notes once read) survive into the returned offer.
UpdateOffer no_update(UpdateOffer offer, std::string reason) {
    log::warn("Update check failed: " + reason);
    offer.available = false;
    offer.reason = std::move(reason);
    return offer;
}

}  // namespace

std::string update_platform_key() { return std::string(platform::os_family()) + "-" + std::string(processor_name()); }

UpdateOffer check_for_update(const UpdateSettings& settings) {
    UpdateOffer offer;
    offer.current_version = settings.current_version;
    log::info("Checking for installer updates at " + settings.manifest_url);

    // Checked before any network request, so a malformed running version costs no fetch.
    auto current = parse_semantic_version(settings.current_version);
    if (!current) return no_update(std::move(offer), "the running version " + current.error());

    http::Session session;  // the downloader's time limits
    auto response = session.get(settings.manifest_url);
    if (!response) return no_update(std::move(offer), "the update manifest could not be fetched: " + response.error());
    if (!http::is_success(response->status)) {
        return no_update(std::move(offer),
                         "the update manifest could not be fetched: " + http::status_text(response->status));
    }

    auto manifest = parse_update_manifest(response->body);
    if (!manifest) return no_update(std::move(offer), "the update manifest could not be read: " + manifest.error());
    // Filled before the offered version is parsed or compared, so the page sees the manifest's
    // version and notes even when no update results.
    offer.version = manifest->version;
    offer.notes = manifest->notes;
    auto offered = parse_semantic_version(manifest->version);
    if (!offered) return no_update(std::move(offer), "the update manifest could not be read: " + offered.error());

    // E.g. running 0.9.0 against an offered 0.10.0 compares greater, so the check goes on. An
    // equal or older version returns here with available still false and no warning logged.
    if (compare_versions(*offered, *current) <= 0) {
        offer.reason = "version " + manifest->version + " is not newer than " + settings.current_version;
        log::info("No installer update: " + offer.reason);
        return offer;
    }
    auto package = manifest->platforms.find(settings.platform_key);
    if (package == manifest->platforms.end()) {
        return no_update(std::move(offer), "the update manifest has no package of version " + manifest->version +
                                               " for " + settings.platform_key);
    }
    offer.available = true;
    offer.url = package->second.url;
    offer.signature = package->second.signature;
    log::info("Installer update available: " + manifest->version + " (running " + settings.current_version + ")");
    return offer;
}

}  // namespace tess::updater
