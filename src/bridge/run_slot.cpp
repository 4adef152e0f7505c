#include "bridge/run_slot.hpp"

#include <mutex>

#include "bridge/cancellation.hpp"

namespace tess {
namespace {

// The slot and the number of the latest cancellation change together, under one lock, so that
// a run taking the slot and a cancellation never pass each other unnoticed.
struct SlotState {
    std::mutex mutex;
    bool taken = false;
    std::uint64_t latest_cancellation = 0;
};

SlotState& slot_state() {
    static SlotState state;
    return state;
}

}  // namespace

RunTicket::~RunTicket() {
    if (!held_) return;
    auto& state = slot_state();
    std::lock_guard lock(state.mutex);
    state.taken = false;
}

std::optional<RunTicket> take_run_slot(std::uint64_t call_number) {
    auto& state = slot_state();
    std::lock_guard lock(state.mutex);
    if (state.taken) return std::nullopt;
    state.taken = true;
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
