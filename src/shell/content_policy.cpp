#include "shell/content_policy.hpp"

namespace tess {

std::string content_security_policy(std::string_view asset_scheme) {
    // "img-src:" is a scheme source of this same directive, as the policy has always read: images
    // fall under default-src like everything else.
    return "default-src blob: data: filesystem: ws: wss: http: https: " + std::string(asset_scheme) +
           ": 'unsafe-eval' 'unsafe-inline' 'self' img-src: 'self'";
}

}  // namespace tess
