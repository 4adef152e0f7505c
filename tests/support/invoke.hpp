// Runs the headless runner tessarine-invoke as a separate process, the way maintainers do.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tess::testing {

struct InvokeRun {
    int exit_code = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

struct InvokeOptions {
    // Environment changes for the child: a value sets, nullopt removes.
    std::map<std::string, std::optional<std::string>> env;
    std::optional<std::string> working_directory;
};

InvokeRun run_invoke(const std::vector<std::string>& args, const InvokeOptions& options = {});

}  // namespace tess::testing
