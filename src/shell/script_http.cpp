/*
 * Follows redirects by hand, so that the first address and every redirect target are admitted by
 * the UrlScope before they are requested; the session is told not to follow them itself. The final
 * response becomes the status/ok/data answer.
 */
#include "shell/script_http.hpp"

#include "net/http_client.hpp"

namespace tess {
namespace {

// Hop 0 is the first request, so at most 10 redirects are followed and the eleventh redirect
// response fails.
constexpr int max_redirects = 10;

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<Json> http_get(const UrlScope& scope, const std::string& url) {
    std::string address = url;
    http::Session session;
    for (int hop = 0;; ++hop) {
        // Each hop is judged against the scope before it is requested.
        auto admitted = scope.admit(address);
        if (!admitted) return fail("url not allowed on the configured scope: " + address);
        // The request goes to the address as the scope admitted it, not to the raw text.
        auto response = session.get(*admitted, http::json_body_limit, /*follow_redirects=*/false);
        if (!response) return response.failure();
        // A redirect status without a target is returned like any other response.
        if (is_redirect(response->status) && !response->redirect_url.empty()) {
            if (hop == max_redirects) return fail("too many redirects for url (" + url + ")");
            address = response->redirect_url;
            continue;
        }
        Json answer = Json::object();
        answer["status"] = response->status;
        answer["ok"] = http::is_success(response->status);
        auto parsed = parse_json(response->body);
        // A body that is not JSON is kept as text, so data is never missing.
        answer["data"] = parsed ? std::move(*parsed) : Json(std::move(response->body));
        return answer;
    }
}

}  // namespace tess
