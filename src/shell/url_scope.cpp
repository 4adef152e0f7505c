/*
 * Decides which web addresses the installer may open. parse uses libcurl's URL parser to reduce an
 * http or https address to a lower-cased scheme, host and numeric port, plus curl's normalised
 * form of the whole address. UrlScope::admit accepts an address when any rule matches its origin
 * and returns the normalised form. describe renders the rules as patterns, and installer_url_scope
 * assembles the rules from configured service addresses and fixed hosts.
 */
#include "shell/url_scope.hpp"

#include <curl/curl.h>

#include <memory>

#include "utils/ascii_case.hpp"

namespace tess {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// curl allocates the returned text, so it is copied into a std::string and released with
// curl_free.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

struct ParsedUrl {
    UrlRule origin;
    std::string normalised;
};

std::optional<ParsedUrl> parse(std::string_view address) {
    UrlHandle url(curl_url());
    if (!url) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto normalised = part(url.get(), CURLUPART_URL);
    if (!scheme || !host || !port || !normalised || host->empty()) return std::nullopt;
    ParsedUrl parsed;
    parsed.origin.scheme = ascii_lower(*scheme);
    if (parsed.origin.scheme != "http" && parsed.origin.scheme != "https") return std::nullopt;
    parsed.origin.host = ascii_lower(*host);
    // std::stol throws on text that is not a number; catching it turns the address into an
    // unparsable one.
    try {
        parsed.origin.port = std::stol(*port);
    } catch (...) {
        return std::nullopt;
    }
    parsed.normalised = std::move(*normalised);
    return parsed;
}

// A subdomain rule matches only hosts strictly below its host. For rule host "example.org",
// "api.example.org" matches, but "example.org" itself and "myexample.org" do not. A host with an
// empty label right before the suffix, such as "a..example.org", is refused.
bool matches(const UrlRule& rule, const UrlRule& origin) {
    if (rule.scheme != origin.scheme || rule.port != origin.port) return false;
    if (!rule.subdomains) return rule.host == origin.host;
    std::string suffix(1, '.');
    suffix += rule.host;
    return origin.host.size() > suffix.size() && origin.host.ends_with(suffix) &&
           origin.host[origin.host.size() - suffix.size() - 1] != '.';
}

}  // namespace

std::optional<UrlRule> origin_rule(std::string_view address) {
    auto parsed = parse(address);
    if (!parsed) return std::nullopt;
    return parsed->origin;
}

std::optional<std::string> UrlScope::admit(std::string_view address) const {
    auto parsed = parse(address);
    if (!parsed) return std::nullopt;
    for (const auto& rule : rules_) {
        if (matches(rule, parsed->origin)) return parsed->normalised;
    }
    return std::nullopt;
}

std::vector<std::string> UrlScope::describe() const {
    std::vector<std::string> lines;
    for (const auto& rule : rules_) {
        bool default_port = (rule.scheme == "https" && rule.port == 443) || (rule.scheme == "http" && rule.port == 80);
        std::string line = rule.scheme;
        line += "://";
        if (rule.subdomains) line += "*.";
        line += rule.host;
        if (!default_port) {
            line += ':';
            line += std::to_string(rule.port);
        }
        line += "/*";
        lines.push_back(std::move(line));
    }
    return lines;
}

UrlScope installer_url_scope(const UrlScopeSources& sources) {
    std::vector<UrlRule> rules;
    // Addresses that do not parse are skipped silently, so a malformed configured address adds no
    // rule rather than failing the whole scope.
    auto add_origin = [&](const std::string& address) {
        if (auto rule = origin_rule(address)) rules.push_back(std::move(*rule));
    };
    add_origin(sources.modrinth_api_base);
    rules.push_back(UrlRule{"https", "cdn.modrinth.com", 443, false});
    // A subdomain rule, so by matches it admits hosts below this one but not the bare host itself.
    rules.push_back(UrlRule{"https", "modrinth.com", 443, true});
    add_origin(sources.fabric_meta_base);
    add_origin(sources.quilt_meta_base);
    add_origin(sources.forge_files_base);
    add_origin(sources.update_manifest_url);
    rules.push_back(UrlRule{"https", "gitlab.com", 443, false});
    return UrlScope(std::move(rules));
}

}  // namespace tess
