// A program started by a test, with its own environment, its output kept in files, and stopped
// by the test at the latest when the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tess::testing {

struct ChildOptions {
    // Environment changes: a value sets, nullopt removes; the rest is inherited.
    std::map<std::string, std::optional<std::string>> env;
    std::optional<std::filesystem::path> working_directory;
    // Where standard output and standard error go (/dev/null when unset).
    std::optional<std::filesystem::path> output_file;
};

class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const ChildOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once the program has ended within the time; -1 for a signal, none when
    // it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    bool running();
    // SIGTERM, then SIGKILL when it does not end within two seconds.
    void stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A port on 127.0.0.1 that was free a moment ago.
int free_local_port();

// The program's path when it is installed (on PATH or at the given path), else none.
std::optional<std::filesystem::path> find_installed(const std::string& name);

}  // namespace tess::testing
