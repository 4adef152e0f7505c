/*
 * Reads minisign public keys and signatures from their text, either directly or wrapped in Base64,
 * and checks a file against them with libsodium. Parsing splits the text into lines, decodes each
 * Base64 line to a fixed byte length and copies the tagged fields into fixed-size arrays.
 * verify_file then compares key IDs, verifies the Ed25519 signature over either the whole file or
 * its BLAKE2b-512 digest, and verifies the global signature over the signature bytes and the
 * trusted comment. sodium_ready initialises libsodium once and is consulted before decoding and
 * verifying.
 */
#include "shell/updater_minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/file_system.hpp"

namespace tess::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The function-local static runs sodium_init once, even with several threads, and keeps its result
// for every later call.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Strict Base64 (standard alphabet, padded); line breaks and spaces around the text are skipped.
std::optional<std::string> decode_base64(std::string_view text) {
    if (!sodium_ready()) return std::nullopt;
    // Room for the decoded bytes with slack for padding: a 56-character key line gets 45 bytes of
    // room and decodes to 42.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Spaces, tabs and line breaks are skipped. `end` must reach the end of the text, so trailing
    // characters that are not Base64 fail the decode instead of being ignored.
    int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                               " \t\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL);
    if (rc != 0 || end != text.data() + text.size()) return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The lines of a small text file; a last line without its line feed counts, a carriage return
// before a line feed is dropped, and so are empty lines at the end.
std::vector<std::string_view> split_lines(std::string_view text) {
    // E.g. "a\r\nb\n\n" gives "a" and "b". Empty lines in the middle are kept, so they count
    // toward the line totals the parsers require.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Copies exactly N bytes, so `source` must be at least that long. The length checks before each
// call make sure of this.
template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& target, std::string_view source) {
    std::copy_n(reinterpret_cast<const unsigned char*>(source.data()), N, target.begin());
}

Result<std::string> read_signature_line(std::string_view line, std::size_t size, std::string_view what) {
    auto bytes = decode_base64(line);
    if (!bytes) return fail("the " + std::string(what) + " line is not Base64");
    // This size check is what lets copy_bytes read fixed offsets from the result afterwards.
    if (bytes->size() != size) {
        return fail("the " + std::string(what) + " has " + std::to_string(bytes->size()) + " bytes instead of " +
                    std::to_string(size));
    }
    return std::move(*bytes);
}

// The BLAKE2b-512 digest of a file, read in pieces.
Result<std::array<unsigned char, 64>> file_digest(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot open the file");
    // Unkeyed BLAKE2b with a 64-byte output.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 64);
    std::vector<char> buffer(1 << 16);
    // Reads 64 KiB at a time so a large package is never held in memory whole. The final short
    // read still yields its bytes through gcount, and the loop stops once end of file sets the
    // fail bit.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        auto count = in.gcount();
        if (count > 0)
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(count));
    }
    // bad() tells a real read error apart from the ordinary end of file that ended the loop.
    if (in.bad()) return fail("cannot read the file");
    std::array<unsigned char, 64> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

bool signature_holds(const std::array<unsigned char, 64>& signature, const unsigned char* message, std::size_t length,
                     const MinisignPublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

}  // namespace

std::string key_id_text(const KeyId& key_id) {
    std::uint64_t number = 0;
    // Walking the bytes from last to first makes the first byte the least significant. A key ID of
    // 0x01 followed by seven zero bytes becomes 1 and prints as "1".
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) number = (number << 8) | *it;
    // Sixteen hex digits plus the terminating null.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(number));
    return digits;
}

Result<MinisignPublicKey> parse_public_key(std::string_view key_text) {
    auto invalid = [](const std::string& why) { return fail("not a minisign public key: " + why); };
    auto lines = split_lines(key_text);
    if (lines.size() != 2) return invalid("expected a comment line and a key line");
    if (!lines[0].starts_with(untrusted_prefix)) return invalid("the first line is not an untrusted comment");
    auto bytes = decode_base64(lines[1]);
    if (!bytes) return invalid("the key line is not Base64");
    // 42 bytes: the two-byte "Ed" tag, the 8-byte key ID at offset 2 and the 32-byte key at offset
    // 10.
    if (bytes->size() != 2 + 8 + 32) return invalid("the key has the wrong length");
    if (bytes->substr(0, 2) != "Ed") return invalid("the key is not an Ed25519 key");
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

Result<MinisignPublicKey> parse_public_key_base64(std::string_view base64) {
    auto text = decode_base64(base64);
    if (!text) return fail("not a minisign public key: the text is not Base64");
    return parse_public_key(*text);
}

Result<MinisignSignature> parse_signature(std::string_view signature_text) {
    auto invalid = [](const std::string& why) { return fail("not a minisign signature: " + why); };
    auto lines = split_lines(signature_text);
    if (lines.size() != 4) return invalid("expected four lines, found " + std::to_string(lines.size()));
    if (!lines[0].starts_with(untrusted_prefix)) return invalid("the first line is not an untrusted comment");
    if (!lines[2].starts_with(trusted_prefix)) return invalid("the third line is not a trusted comment");

    // 74 bytes: a two-byte algorithm tag, the 8-byte key ID at offset 2 and the 64-byte signature
    // at offset 10.
    auto signature_bytes = read_signature_line(lines[1], 2 + 8 + 64, "signature");
    if (!signature_bytes) return invalid(signature_bytes.error());
    auto global_bytes = read_signature_line(lines[3], 64, "global signature");
    if (!global_bytes) return invalid(global_bytes.error());

    MinisignSignature signature;
    std::string_view algorithm = std::string_view(*signature_bytes).substr(0, 2);
    if (algorithm == "Ed")
        signature.content = SignedContent::whole_file;
    else if (algorithm == "ED")
        signature.content = SignedContent::digest;
    else
        return invalid("unknown signature algorithm");
    copy_bytes(signature.key_id, std::string_view(*signature_bytes).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(*signature_bytes).substr(10, 64));
    // Only the text after "trusted comment: " is kept, because that text is what the global
    // signature covers.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_bytes(signature.global_signature, *global_bytes);
    return signature;
}

Result<MinisignSignature> parse_signature_base64(std::string_view base64) {
    auto text = decode_base64(base64);
    if (!text) return fail("not a minisign signature: the text is not Base64");
    return parse_signature(*text);
}

Status verify_file(const std::filesystem::path& file, const MinisignSignature& signature,
                   const MinisignPublicKey& key) {
    if (!sodium_ready()) return fail("the signature cannot be checked: the cryptography library did not start");
    // Compared first, so a package signed with another key gets a message naming both key IDs
    // rather than a bare signature mismatch.
    if (signature.key_id != key.key_id) {
        return fail("the package was signed with another key (key ID " + key_id_text(signature.key_id) + ", expected " +
                    key_id_text(key.key_id) + ")");
    }

    bool file_signed = false;
    // The digest form streams the file through file_digest. The whole-file form reads it all into
    // memory, since the signature is checked over the complete content in one call.
    if (signature.content == SignedContent::digest) {
        auto digest = file_digest(file);
        if (!digest) return fail("the package cannot be checked: " + digest.error());
        file_signed = signature_holds(signature.signature, digest->data(), digest->size(), key);
    } else {
        auto content = read_file(file);
        if (!content) return fail("the package cannot be checked: " + content.error());
        file_signed = signature_holds(signature.signature, reinterpret_cast<const unsigned char*>(content->data()),
                                      content->size(), key);
    }
    if (!file_signed) return fail("the signature does not match the package");

    // The 64 signature bytes followed by the trusted comment text: the message the global
    // signature was made over.
    std::string covered(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    covered += signature.trusted_comment;
    if (!signature_holds(signature.global_signature, reinterpret_cast<const unsigned char*>(covered.data()),
                         covered.size(), key)) {
        return fail("the trusted comment does not match its signature");
    }
    return {};
}

}  // namespace tess::updater
