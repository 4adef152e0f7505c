#include "bridge/run_slot.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "bridge/cancellation.hpp"

namespace tess {
namespace {

// The slot and the number of the latest cancellation change together, under one lock, so that
// a run taking the slot and a cancellation never pass each other unnoticed.
struct SlotState {
    std::mutex mutex;
    std::condition_variable freed;
    bool taken = false;
    std::uint64_t holder = 0;  // the call number of the run that holds the slot
    std::uint64_t latest_cancellation = 0;
};

// How long a new run waits for a cancelled one to wind down. A cancelled run stops within a
// second; this is its upper bound, after which the new run is refused as any other.
constexpr auto winding_down_limit = std::chrono::seconds(15);

SlotState& slot_state() {
    static SlotState state;
    return state;
}

}  // namespace

RunTicket::~RunTicket() {
    if (!held_) return;
    auto& state = slot_state();
    {
        std::lock_guard lock(state.mutex);
        state.taken = false;
    }
    state.freed.notify_all();
}

std::optional<RunTicket> take_run_slot(std::uint64_t call_number) {
    auto& state = slot_state();
    std::unique_lock lock(state.mutex);
    // A run that the player has cancelled is on its way out: the player who starts again at
    // once (the wizard is back on its confirmation screen) waits for it instead of a refusal.
    if (state.taken && state.latest_cancellation > state.holder && state.latest_cancellation < call_number) {
        state.freed.wait_for(lock, winding_down_limit, [&] { return !state.taken; });
    }
    if (state.taken) return std::nullopt;
    state.taken = true;
    state.holder = call_number;
    if (state.latest_cancellation < call_number) cancellation_flag().store(false);
    return RunTicket();
}

void request_cancellation(std::uint64_t call_number) {
    auto& state = slot_state();
    std::lock_guard lock(state.mutex);
    if (call_number > state.latest_cancellation) state.latest_cancellation = call_number;
    cancellation_flag().store(true);
}

}  // namespace tess
