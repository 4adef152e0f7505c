// One installation at a time. install_modpack, repair_launcher_profile and download_mrpack_file
// each take the process-wide run slot for their work; while one holds it, the others are
// refused at once with "Another installation is already running", and leave the cancellation
// flag alone. Only a run that was cancelled before the new call came is waited for (a few
// seconds at most): it is already stopping.
//
// Which run a cancellation reaches. Calls are numbered in the order the bridge received them.
// A cancel_installation reaches every run whose call came before it and that has not ended,
// also one whose work has not taken the slot yet (its task may start a moment after the cancel
// was handled): such a run keeps the flag set when it takes the slot and stops at its first
// check. A cancellation never reaches a run called after it: that run clears the flag when it
// takes the slot, so a cancel made while nothing ran is not held against the next run.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tess {

inline constexpr std::string_view another_run_text = "Another installation is already running";

// Holds the run slot; frees it when destroyed.
class RunTicket {
public:
    RunTicket(RunTicket&& other) noexcept : held_(other.held_) { other.held_ = false; }
    RunTicket& operator=(RunTicket&&) = delete;
    RunTicket(const RunTicket&) = delete;
    RunTicket& operator=(const RunTicket&) = delete;
    ~RunTicket();

private:
    friend std::optional<RunTicket> take_run_slot(std::uint64_t call_number);
    RunTicket() = default;
    bool held_ = true;
};

// Takes the slot for the call with this number (CommandCall::number()), and clears the
// cancellation flag unless a cancellation was called after this call. None when another run
// holds the slot; the flag is not touched then.
std::optional<RunTicket> take_run_slot(std::uint64_t call_number);

// What cancel_installation does: notes the number of its call and sets the flag.
void request_cancellation(std::uint64_t call_number);

}  // namespace tess
