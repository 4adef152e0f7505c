// The installer's self-update as the page sees it: is there a newer installer, and install it.
// The page relaunches the installer itself once an installation has succeeded.
#pragma once

#include <string>

#include "utils/json.hpp"
#include "utils/result.hpp"

namespace tess {

struct AppUpdateCheck {
    bool available = false;
    std::string current_version;
    std::string version;  // the offered version; "" when there is none
    std::string notes;
};

// The script interface's answer to a check: {available, currentVersion, version, notes}.
inline Json update_check_json(const AppUpdateCheck& check) {
    Json answer = Json::object();
    answer["available"] = check.available;
    answer["currentVersion"] = check.current_version;
    answer["version"] = check.version;
    answer["notes"] = check.notes;
    return answer;
}

class AppUpdater {
public:
    virtual ~AppUpdater() = default;
    // Both run on a worker thread and may block on the network.
    virtual Result<AppUpdateCheck> check() = 0;
    virtual Status install() = 0;
};

}  // namespace tess
