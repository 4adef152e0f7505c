// minisign public keys and signatures, and the check of a file against them.
//
// Public key text:  "untrusted comment: ..." line, then Base64("Ed" + key ID (8) + Ed25519 key (32)).
// Signature text:   "untrusted comment: ..." line,
//                   Base64(algorithm + key ID (8) + signature (64)), where the algorithm is "Ed"
//                   (the signature covers the file itself) or "ED" (it covers the file's
//                   BLAKE2b-512 digest),
//                   "trusted comment: <text>" line,
//                   Base64(global signature (64) over the signature bytes followed by <text>).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace tess::updater {

using KeyId = std::array<unsigned char, 8>;

struct MinisignPublicKey {
    KeyId key_id{};
    std::array<unsigned char, 32> key{};
};

enum class SignedContent {
    whole_file,  // "Ed", the legacy form
    digest,      // "ED", the prehashed form
};

struct MinisignSignature {
    SignedContent content = SignedContent::digest;
    KeyId key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

// A key ID as minisign shows it: the little-endian number in upper-case hexadecimal digits,
// without leading zeros.
std::string key_id_text(const KeyId& key_id);

// The two-line text of a public key file.
Result<MinisignPublicKey> parse_public_key(std::string_view key_text);
// The Base64 of that text, as the build setting holds it.
Result<MinisignPublicKey> parse_public_key_base64(std::string_view base64);

// The text of a signature file (.minisig).
Result<MinisignSignature> parse_signature(std::string_view signature_text);
// The Base64 of that text, as the update manifest holds it.
Result<MinisignSignature> parse_signature_base64(std::string_view base64);

// Checks, in this order, that the signature was made with `key`, that it covers the file's
// content, and that the global signature covers the trusted comment. The failure text says
// which check failed.
Status verify_file(const std::filesystem::path& file, const MinisignSignature& signature, const MinisignPublicKey& key);

}  // namespace tess::updater
