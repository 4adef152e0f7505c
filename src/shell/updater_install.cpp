/*
 * Installs an offered update over the running executable. It parses the built-in key and the
 * offer's signature, confirms the executable exists and can be written, downloads the package to a
 * hidden file in the same folder, verifies its minisign signature, makes it executable like the
 * current file, flushes it and hands it to the platform's replacement routine. TemporaryFile
 * deletes the download on every early return, and only a successful replacement calls keep() to
 * stop that.
 */
#include "shell/updater_install.hpp"

#include <random>

#include "net/download_file.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "platform/platform.hpp"
#include "platform/self_replace.hpp"
#include "runtime/logging.hpp"
#include "shell/updater_minisign.hpp"

namespace tess::updater {
namespace {

// Removes the temporary package unless it took the executable's place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    // Errors go into an error_code so the destructor never throws. An empty path means keep() was
    // called and nothing is removed.
    ~TemporaryFile() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    std::filesystem::path path_;
};

// E.g. executable "/opt/tess/tess" gives "/opt/tess/.tess.update-" followed by a random number.
// The leading dot hides it on Unix-like systems, and the random suffix keeps it apart from a file
// left by an earlier attempt.
std::filesystem::path temporary_path_beside(const std::filesystem::path& executable) {
    std::random_device random;
    std::string name(".");
    name += path_text(executable.filename());
    name += ".update-" + std::to_string(random());
    return executable.parent_path() / path_from_text(name);
}

Status refuse(const std::string& message) {
    log::error("Installer update failed: " + message);
    return fail(message);
}

}  // namespace

Status install_update(const UpdateSettings& settings, const UpdateOffer& offer) {
    // Not logged as an error, unlike refuse, because this is the ordinary answer when nothing
    // newer exists.
    if (!offer.available) return fail("No update available");
    log::info("Installing installer update " + offer.version + " from " + offer.url);

    // The key and signature are parsed before anything is downloaded, so a broken build setting or
    // manifest entry fails without network traffic.
    auto key = parse_public_key_base64(settings.public_key_base64);
    if (!key) return refuse("The updater's public key is not usable: " + key.error());
    auto signature = parse_signature_base64(offer.signature);
    if (!signature) return refuse("The update's signature cannot be read: " + signature.error());

    const std::filesystem::path& executable = settings.executable;
    if (executable.empty() || !attributes_readable(executable)) {
        return refuse("The installer's own file was not found: " + path_text(executable));
    }
    // The folder must be writable too, since the temporary package is created there, beside the
    // executable.
    if (!platform::user_may_write(executable) || !platform::user_may_write(executable.parent_path())) {
        return refuse("Cannot update the installer: this user cannot write " + path_text(executable) +
                      " or its folder. An installer installed by the system's package manager is updated through "
                      "that package manager.");
    }

    TemporaryFile package(temporary_path_beside(executable));
    if (auto downloaded = download_file(offer.url, package.path(), DownloadHooks{}); !downloaded) {
        return refuse("Error downloading the update: " + downloaded.error());
    }
    if (auto verified = verify_file(package.path(), *signature, *key); !verified) {
        return refuse("The update was refused: " + verified.error());
    }
    if (auto made = platform::make_executable_like(package.path(), executable); !made) {
        return refuse("Cannot make the update executable: " + made.error());
    }
    // Its result is not checked. It pushes the verified bytes to disk before the replacement step.
    platform::sync_file_to_disk(package.path());
    if (auto replaced = platform::replace_running_executable(package.path(), executable); !replaced) {
        return refuse("Cannot put the update in place of " + path_text(executable) + ": " + replaced.error());
    }
    package.keep();
    log::info("Installer updated to version " + offer.version + ": " + path_text(executable));
    return {};
}

}  // namespace tess::updater
