// An event sink that keeps every event it is given, for tests of the senders.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "model/event_sink.hpp"

namespace tess::testing {

struct RecordedEvent {
    std::string name;
    Json payload;
};

class RecordingSink final : public EventSink {
public:
    Status emit(std::string_view event, const Json& payload) override {
        std::function<void(const RecordedEvent&)> hook;
        {
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(event), payload});
            hook = on_event;
        }
        if (hook) hook(RecordedEvent{std::string(event), payload});
        if (!failure.empty()) return fail(failure);
        return {};
    }

    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // When not empty, every emission is recorded and then reported as failed with this text.
    std::string failure;
    // Called after each event is recorded (for example to cancel in the middle of a download).
    std::function<void(const RecordedEvent&)> on_event;

private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
};

}  // namespace tess::testing
