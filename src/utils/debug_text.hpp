// Optional texts in the form the log shows them: None, or Some("text") with escapes.
#pragma once

#include <optional>
#include <string>

namespace tess {

std::string debug_form(const std::optional<std::string>& text);

}  // namespace tess
