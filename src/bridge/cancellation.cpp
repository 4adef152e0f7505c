/*
 * Holds the cancellation flag as a function-local static, created false on first use.
 */
#include "bridge/cancellation.hpp"

namespace tess {

std::atomic<bool>& cancellation_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace tess
