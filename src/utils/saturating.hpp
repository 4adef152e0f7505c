// Sums of sizes that come from outside (a manifest, an archive): they stop at the largest value
// instead of wrapping round to a small one.
#pragma once

#include <cstdint>
#include <limits>

namespace tess {

inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    return b > most - a ? most : a + b;
}

}  // namespace tess
