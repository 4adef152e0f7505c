// The one piece of state shared between commands: a process-wide cancellation flag.
#pragma once

#include <atomic>

namespace tess {

// Set by cancel_installation; cleared when a run takes the run slot, unless a cancellation
// called after that run's call is pending for it (bridge/run_slot.hpp). Read and written with
// sequentially consistent atomic operations.
std::atomic<bool>& cancellation_flag();

inline bool is_cancelled() { return cancellation_flag().load(); }

}  // namespace tess
