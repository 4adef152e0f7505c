// Why a body that must have an exact size failed: the texts shared by every download that
// knows the size beforehand.
#pragma once

#include <cstdint>
#include <string>

namespace tess::net {

// The answer's Content-Length is not the expected size.
inline std::string announced_size_text(std::uint64_t announced, std::uint64_t expected) {
    return "the server announced " + std::to_string(announced) + " bytes where " + std::to_string(expected) +
           " were expected";
}

// The body went past the expected size.
inline std::string more_than_expected_text(std::uint64_t expected) {
    return "received more than the expected " + std::to_string(expected) + " bytes";
}

// The body ended before the expected size.
inline std::string fewer_than_expected_text(std::uint64_t received, std::uint64_t expected) {
    return "received " + std::to_string(received) + " of the expected " + std::to_string(expected) + " bytes";
}

}  // namespace tess::net
