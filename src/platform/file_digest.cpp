/*
 * Computes lower-case hexadecimal digests through OpenSSL's EVP interface. DigestStream holds the
 * chosen algorithm and an EVP context behind a pointer that stays null when the name is unknown or
 * no context could be made; reset() and update() then do nothing and hex() returns an empty text.
 * file_digest_hex feeds a file through such a stream in 64 KiB reads, while digest_hex digests a
 * whole buffer in one call.
 */
#include "platform/file_digest.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/file_system.hpp"

namespace tess {
namespace {

std::string to_hex(const unsigned char* bytes, unsigned int length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: the byte 0xA7 becomes "a" then "7".
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xF];
    }
    return hex;
}

}  // namespace

struct DigestStream::Context {
    const EVP_MD* md = nullptr;
    EVP_MD_CTX* ctx = nullptr;
};

// Frees the EVP context before its holder; unique_ptr calls this only for a non-null pointer.
void DigestStream::ContextDeleter::operator()(Context* context) const {
    EVP_MD_CTX_free(context->ctx);
    delete context;
}

DigestStream::DigestStream(std::string_view algorithm) {
    const EVP_MD* md = EVP_get_digestbyname(std::string(algorithm).c_str());
    if (md == nullptr) return;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) return;
    context_.reset(new Context{md, ctx});
    reset();
}

DigestStream::~DigestStream() = default;
DigestStream::DigestStream(DigestStream&&) noexcept = default;
DigestStream& DigestStream::operator=(DigestStream&&) noexcept = default;

void DigestStream::reset() {
    if (context_) EVP_DigestInit_ex(context_->ctx, context_->md, nullptr);
}

void DigestStream::update(std::string_view bytes) {
    if (context_) EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size());
}

std::string DigestStream::hex() {
    if (!context_) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finalizing ends the EVP operation, so feeding more bytes afterwards needs reset() first.
    EVP_DigestFinal_ex(context_->ctx, digest, &length);
    return to_hex(digest, length);
}

Result<std::string> file_digest_hex(const std::filesystem::path& path, std::string_view algorithm) {
    DigestStream digest(algorithm);
    if (!digest.valid()) return fail("unknown digest " + std::string(algorithm));
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(os_error_text(errno));
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read stops short at the end of the file, sets failbit and so ends the loop;
        // gcount still holds the bytes it got, so they are digested.
        if (in.gcount() > 0) digest.update(std::string_view(buffer.data(), static_cast<size_t>(in.gcount())));
    }
    // Reaching the end of the file leaves bad() false, so only a real read error fails here.
    if (in.bad()) return fail(os_error_text(errno));
    return digest.hex();
}

std::string digest_hex(std::string_view data, std::string_view algorithm) {
    const EVP_MD* md = EVP_get_digestbyname(std::string(algorithm).c_str());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
    return to_hex(digest, length);
}

}  // namespace tess
