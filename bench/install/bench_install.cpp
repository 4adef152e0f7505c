// Installs a generated pack of 300 files (about 200 MB) served on loopback with
// tessarine-invoke install_modpack, and compares its wall time with a baseline that fetches the
// same 300 addresses one after another with the curl command-line tool (a new connection per
// file) and writes them to disk. Prints both times, their ratio (goal: at most 1.15) and the
// installer's peak resident memory (goal: under 64 MB).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/modrinth_standin.hpp"
#include "support/sample_pack.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct ChildRun {
    int exit_code = -1;
    double seconds = 0;
    long max_rss_kb = 0;
};

ChildRun run_child(std::vector<std::string> argv, const std::vector<std::string>& extra_env = {}) {
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& e : extra_env) ::putenv(const_cast<char*>(e.c_str()));
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.max_rss_kb = usage.ru_maxrss;
    return run;
}

std::string random_bytes(std::mt19937_64& random, std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        auto v = random();
        std::memcpy(data.data() + i, &v, 8);
    }
    return data;
}

// Builds the pack and serves it until `control` closes. Runs in a process of its own, so that
// the installer started by the (small) parent is not charged with the server's memory.
[[noreturn]] void serve_pack(int report, int control, int file_count, std::size_t total_bytes) {
    tess::testing::ModrinthStandin standin;
    standin.start();
    std::mt19937_64 random(42);
    tess::testing::SamplePack pack;
    pack.version_id("1.0.0").minecraft("1.20.1").fabric("0.15.11");
    std::string lines = standin.base_url() + "\n" + standin.project_id() + "\n";
    for (int i = 0; i < file_count; ++i) {
        // Sizes vary around the mean, as mods do.
        std::size_t size = (total_bytes / file_count) * (50 + (i * 37) % 100) / 100;
        std::string path = "mods/mod-" + std::to_string(i) + ".jar";
        pack.listed(path, random_bytes(random, size));
        lines += standin.files_url() + tess::testing::served_name("1.0.0", path) + "\n";
    }
    pack.override_file("overrides", "config/bench.toml", "bench = true\n");
    standin.publish_version("1.0.0", "Tessarine-1.0.0.mrpack", pack.build(standin));
    (void)!::write(report, lines.data(), lines.size());
    ::close(report);
    char byte;
    while (::read(control, &byte, 1) > 0) {}
    standin.stop();
    ::_exit(0);
}

}  // namespace

int main() {
    constexpr int file_count = 300;
    constexpr std::size_t total_bytes = 200u * 1024 * 1024;

    int report[2], control[2];
    if (::pipe(report) != 0 || ::pipe(control) != 0) return 1;
    pid_t server = ::fork();
    if (server == 0) {
        ::close(report[0]);
        ::close(control[1]);
        serve_pack(report[1], control[0], file_count, total_bytes);
    }
    ::close(report[1]);
    ::close(control[0]);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    std::istringstream lines(text);
    std::string base_url, project_id;
    std::getline(lines, base_url);
    std::getline(lines, project_id);
    std::vector<std::string> urls;
    for (std::string url; std::getline(lines, url);) urls.push_back(url);
    if (urls.size() != file_count) return 1;

    tess::testing::TempDir dir;
    const auto game = dir / "minecraft";
    std::filesystem::create_directories(game);
    tess::testing::write_text(game / "launcher_profiles.json", R"({"profiles":{}})");
    const std::string args = R"({"modpack": {"id": ")" + project_id +
                             R"(", "name": "Tessarine", "description": "Bench", "version": "1.0.0"}, "gamepath": ")" +
                             game.string() + "\"}";
    auto ours = run_child({TESSARINE_INVOKE_PATH, "--api-base", base_url, "--fabric-meta", base_url, "--mojang-meta",
                           base_url, "install_modpack", args},
                          {"HOME=" + (dir / "home").string(), "XDG_DATA_HOME=" + (dir / "data").string()});
    if (ours.exit_code != 0 || !std::filesystem::exists(game / "instances/tessarine/mrpack_meta.json")) {
        std::fprintf(stderr, "install_modpack failed (exit status %d)\n", ours.exit_code);
        return 1;
    }

    const auto baseline_dir = dir / "curl";
    std::filesystem::create_directories(baseline_dir);
    auto start = Clock::now();
    for (int i = 0; i < file_count; ++i) {
        auto run = run_child(
            {"curl", "-sS", "-f", "-o", (baseline_dir / ("mod-" + std::to_string(i) + ".jar")).string(), urls[i]});
        if (run.exit_code != 0) {
            std::fprintf(stderr, "curl failed for %s\n", urls[i].c_str());
            return 1;
        }
    }
    double baseline = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(control[1]);
    ::waitpid(server, nullptr, 0);

    std::printf("files: %d, bytes: %zu\n", file_count, total_bytes);
    std::printf("install_modpack: %.3f s\n", ours.seconds);
    std::printf("curl baseline:   %.3f s\n", baseline);
    std::printf("ratio:           %.3f (goal <= 1.15)\n", ours.seconds / baseline);
    std::printf("peak RSS:        %.1f MB (goal < 64 MB)\n", ours.max_rss_kb / 1024.0);
    return 0;
}
