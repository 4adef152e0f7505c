// The script the shell puts into its page before any of the page's own scripts run: it defines
// window.__TESSARINE__, the page's only door to the host.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell_settings.hpp"
#include "utils/json.hpp"

namespace tess {

// `post_message` is a JavaScript expression of the window's engine that sends one text to the
// host (for WebKit: window.webkit.messageHandlers.tessarine.postMessage). `key` is this run's
// secret: the host answers only messages that carry it.
std::string page_script(const PageConfig& config, std::string_view post_message, std::string_view key);

// The script that hands a batch of answers and events (a JSON array) to the page.
std::string delivery_script(const Json& batch);

}  // namespace tess
