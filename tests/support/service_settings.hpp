// Points the back end's service addresses and built-in settings somewhere else for one test,
// and puts the previous ones back afterwards.
#pragma once

#include <string>

#include "build_settings.hpp"
#include "runtime/config.hpp"
#include "runtime/endpoints.hpp"

namespace tess::testing {

class ScopedServiceSettings {
public:
    ScopedServiceSettings() : previous_(endpoints()) {}
    ~ScopedServiceSettings() {
        replace_endpoints(previous_);
        replace_config_text(std::string(build::config_text));
    }
    ScopedServiceSettings(const ScopedServiceSettings&) = delete;
    ScopedServiceSettings& operator=(const ScopedServiceSettings&) = delete;

    void modrinth_api_base(const std::string& base) {
        Endpoints changed = endpoints();
        changed.modrinth_api_base = base;
        replace_endpoints(changed);
    }
    // The built-in settings text for this test.
    void config_text(const std::string& text) { replace_config_text(text); }

private:
    Endpoints previous_;
};

}  // namespace tess::testing
