// The addresses the page may request through the shell's HTTP function: an origin (scheme, host,
// port) with any path, or any subdomain of a domain. Everything else is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

struct UrlRule {
    std::string scheme;  // "https" or "http"
    std::string host;    // lower case; with `subdomains`, the parent domain
    long port = 0;
    bool subdomains = false;  // any host under `host`, not `host` itself
};

// The rule for an address's origin; none when it is not an http or https address with a host.
std::optional<UrlRule> origin_rule(std::string_view address);

class UrlScope {
public:
    explicit UrlScope(std::vector<UrlRule> rules) : rules_(std::move(rules)) {}

    // The address as it will be requested (normalised by the same parser that the request
    // uses) when a rule admits it; none otherwise.
    std::optional<std::string> admit(std::string_view address) const;

    // "https://api.modrinth.com/*", "https://*.modrinth.com/*", ...
    std::vector<std::string> describe() const;

private:
    std::vector<UrlRule> rules_;
};

// The settings the installer's HTTP scope is made of. Each address stands for its origin, so an
// address replaced for a run (a local stand-in, plain http included) takes its place.
struct UrlScopeSources {
    std::string modrinth_api_base;
    std::string fabric_meta_base;
    std::string quilt_meta_base;
    std::string forge_files_base;
    std::string update_manifest_url;
};

// In order: the Modrinth API, the Modrinth CDN, any Modrinth subdomain, the Fabric and Quilt
// meta services, Forge's file server, the host of the update manifest and the GitLab site.
UrlScope installer_url_scope(const UrlScopeSources& sources);

}  // namespace tess
