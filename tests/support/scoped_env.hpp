// Sets or clears environment variables for one test and puts the old values back afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tess::testing {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    ScopedEnv& set(const std::string& name, const std::string& value);
    ScopedEnv& unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Changes the working directory for one test.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::string& dir);
    ~ScopedWorkingDirectory();

private:
    std::string previous_;
};

}  // namespace tess::testing
