// How commands reach "all windows": the window shell and the headless runner each provide a
// sink; commands only ever see this interface.
#pragma once

#include <string_view>

#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Sends the event with its payload to every window. A failure carries the reason.
    virtual Status emit(std::string_view event, const Json& payload) = 0;
};

// Drops every event (for calls that nobody listens to).
class NullEventSink final : public EventSink {
public:
    Status emit(std::string_view, const Json&) override { return {}; }
};

}  // namespace tess
