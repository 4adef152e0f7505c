// A minisign key pair made by the minisign command for one test, and signatures made with it.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace tess::testing {

enum class SignatureKind {
    prehashed,  // minisign's default: the file's BLAKE2b-512 digest is signed
    legacy,     // -l: the file itself is signed
};

class MinisignKeys {
public:
    // Generates a key pair without a password; throws when minisign is missing or fails.
    MinisignKeys();

    // The two-line public key text, and its Base64 as the build setting holds it.
    std::string public_key_text() const;
    std::string public_key_base64() const;
    // The key ID that minisign wrote into the public key's comment, e.g. "6FE71C56AEBE31AC".
    std::string key_id() const;

    // The text of a signature file for `file`.
    std::string sign(const std::filesystem::path& file, SignatureKind kind = SignatureKind::prehashed,
                     const std::string& trusted_comment = "") const;

private:
    TempDir dir_;
};

// True when the minisign command can be run.
bool minisign_available();

}  // namespace tess::testing
