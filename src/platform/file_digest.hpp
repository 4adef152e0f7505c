// Digests of files and of bytes as they arrive, so that large files never sit whole in memory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace tess {

// Lower-case hexadecimal digest of the file with an OpenSSL digest name ("sha1", "sha512", "md5").
Result<std::string> file_digest_hex(const std::filesystem::path& path, std::string_view algorithm);
// Lower-case hexadecimal digest of bytes.
std::string digest_hex(std::string_view data, std::string_view algorithm);

// A digest fed piece by piece, for bytes that are written elsewhere as they arrive.
class DigestStream {
public:
    // An unknown algorithm gives a stream that is not valid().
    explicit DigestStream(std::string_view algorithm);
    ~DigestStream();
    DigestStream(DigestStream&&) noexcept;
    DigestStream& operator=(DigestStream&&) noexcept;

    bool valid() const { return context_ != nullptr; }
    // Starts again from no bytes.
    void reset();
    void update(std::string_view bytes);
    // Lower-case hexadecimal digest of everything given since the start (or the last reset).
    std::string hex();

private:
    struct Context;
    struct ContextDeleter {
        void operator()(Context* context) const;
    };
    std::unique_ptr<Context, ContextDeleter> context_;
};

}  // namespace tess
