// The page's HTTP GET, within the HTTP scope. Redirects are followed only while they stay
// inside the scope.
#pragma once

#include <string>

#include "shell/url_scope.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

// { "status", "ok", "data" }: data is the parsed body when it is JSON, else the body as text.
// A refused address fails with "url not allowed on the configured scope: URL".
Result<Json> http_get(const UrlScope& scope, const std::string& url);

}  // namespace tess
