// Asking the update manifest whether a newer installer exists.
#pragma once

#include <filesystem>
#include <string>

namespace tess::updater {

struct UpdateSettings {
    // Address of updater.json.
    std::string manifest_url;
    // Base64 of the two-line text of the minisign public key that signs releases.
    std::string public_key_base64;
    // The running installer's version.
    std::string current_version;
    // The manifest's key for this build's packages, such as "linux-x86_64".
    std::string platform_key;
    // The installer's own file, which an update replaces.
    std::filesystem::path executable;
};

struct UpdateOffer {
    bool available = false;
    std::string current_version;
    // The manifest's version and notes, when the manifest was read.
    std::string version;
    std::string notes;
    // This platform's package, when an update is available.
    std::string url;
    std::string signature;
    // Why no update is offered ("" when one is).
    std::string reason;
};

// The platform key of this build: the system ("linux", "windows") and the processor
// ("x86_64", "aarch64", "x86"), e.g. "linux-x86_64".
std::string update_platform_key();

// Fetches the manifest (with the downloader's time limits) and offers its version when it is
// newer than the running one by semantic versioning and has a package for this platform.
// Never fails: a manifest that cannot be fetched or read means no update, and the reason
// goes to the log and into the offer.
UpdateOffer check_for_update(const UpdateSettings& settings);

}  // namespace tess::updater
