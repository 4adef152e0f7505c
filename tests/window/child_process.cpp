/*
 * Starts a program in a process group of its own with a chosen environment, working directory and
 * output file, then lets a test poll for its exit and stop it together with everything it spawned.
 * The constructor forks; wait_for_exit reaps the child and caches the status in status_, which
 * running and stop both read, so the child is reaped once and later calls return the cached value.
 * Two free helpers find an unused loopback port and locate an executable along PATH.
 */
#include "window/child_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/child_env.hpp"

namespace tess::testing {

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const ChildOptions& options) {
    // Environment and argv are built before fork so the child only makes system calls between fork
    // and execve.
    std::vector<std::string> env_text = child_environment(options.env);
    std::vector<char*> envp = exec_pointers(env_text);
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv = exec_pointers(argv_text);

    const std::string output = options.output_file ? options.output_file->string() : "/dev/null";
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // Child side: becoming its own group leader lets stop signal -pid_ and reach descendants as
    // well.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that crashed
        // O_APPEND lets several runs add to one file; when opening fails the child keeps the
        // parent's output.
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        if (in >= 0) ::dup2(in, 0);
        // 126 for a working directory that cannot be entered, 127 when execve returns, which it
        // does only on failure; execve does no PATH search, so program must be a usable path.
        if (options.working_directory && ::chdir(options.working_directory->c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() { stop(); }

// Polls with WNOHANG every 20 ms until the deadline; a limit of 0 makes exactly one check. An exit
// by signal is stored as -1.
std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    if (status_) return status_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ChildProcess::running() { return !wait_for_exit(std::chrono::milliseconds(0)); }

void ChildProcess::stop() {
    // Nothing to do when the child has already been reaped or was never started.
    if (pid_ <= 0 || status_) return;
    ::kill(-pid_, SIGTERM);  // the program and whatever it started
    if (wait_for_exit(std::chrono::seconds(2))) return;
    ::kill(-pid_, SIGKILL);
    wait_for_exit(std::chrono::seconds(5));
}

int free_local_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free local port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Walks PATH piece by piece; an empty piece yields a bare name tried against the working
// directory, and an absolute name replaces the directory under filesystem::path's operator/, so
// /opt/x is checked as given.
std::optional<std::filesystem::path> find_installed(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) break;
        rest = rest.substr(colon + 1);
    }
    return std::nullopt;
}

}  // namespace tess::testing
