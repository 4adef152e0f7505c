/*
 * Runs the headless runner binary as a child process with the given arguments, environment changes
 * and working folder, and collects its stdout, stderr and exit status. Output comes back through
 * two pipes, and the child reads /dev/null as stdin.
 */
#include "support/invoke.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/child_env.hpp"

namespace tess::testing {
namespace {

std::string drain(int fd) {
    std::string text;
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace

InvokeRun run_invoke(const std::vector<std::string>& args, const InvokeOptions& options) {
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> env_text = child_environment(options.env);
    std::vector<char*> envp = exec_pointers(env_text);
    std::vector<std::string> argv_text{TESSARINE_INVOKE_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv = exec_pointers(argv_text);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // In the child, the write ends become stdout and stderr and every original pipe descriptor is
    // closed, so only descriptors 1 and 2 keep the pipes open.
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        // 126 reports a working folder that couldn't be entered; 127 reports a failed execve.
        if (options.working_directory && ::chdir(options.working_directory->c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    InvokeRun run;
    // stderr is drained on its own thread while stdout is drained here, so a child that fills one
    // pipe can't stall while the other is being read.
    std::thread err_reader([&] { run.err = drain(err_pipe[0]); });
    run.out = drain(out_pipe[0]);
    err_reader.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace tess::testing
