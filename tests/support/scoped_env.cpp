/*
 * Saves each environment variable the first time a test sets or clears it, and restores it when
 * the guard is destroyed. A second guard restores the working directory the same way. Saved values
 * live in one list keyed by name.
 */
#include "support/scoped_env.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tess::testing {

// Only the first call per name records a value, so set("A","1").set("A","2") still restores A's
// value from before the first change.
void ScopedEnv::remember(const std::string& name) {
    for (const auto& [saved_name, value] : saved_) {
        if (saved_name == name) return;
    }
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
    return *this;
}

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& dir)
    : previous_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(dir);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }

}  // namespace tess::testing
