// The update manifest, updater.json: the newest installer release and, per platform, where its
// package lies and the package's minisign signature.
//
//   {"version": "0.2.0", "notes": "...", "pub_date": "2025-06-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "...", "signature": "<Base64 of the .minisig text>"},
//                  "windows-x86_64": {...}}}
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace tess::updater {

struct UpdatePackage {
    std::string url;
    // Base64 of the whole text of the package's minisign signature file.
    std::string signature;
};

struct UpdateManifest {
    std::string version;
    std::string notes;     // "" when the manifest has none
    std::string pub_date;  // RFC 3339, as written; "" when the manifest has none
    // Keyed by platform, such as "linux-x86_64".
    std::map<std::string, UpdatePackage> platforms;
};

// Reads the manifest text. `version` and `platforms` are required, and every platform entry
// needs a `url` and a `signature`; `notes` and `pub_date` may be missing. The failure text
// says what is wrong, e.g. "missing field `version`".
Result<UpdateManifest> parse_update_manifest(std::string_view text);

}  // namespace tess::updater
