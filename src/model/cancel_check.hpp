// How long-running work learns that the player asked to stop: a question it asks at fixed
// points. The owner of the answer (the command bridge's flag) stays above the work.
#pragma once

#include <functional>

namespace tess {

using CancelCheck = std::function<bool()>;

// Never cancelled.
inline bool never_cancelled() { return false; }

}  // namespace tess
