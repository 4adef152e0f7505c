// Throughput and memory of the file downloader against `curl -o`, on a local server that
// sends 2 GiB generated on the fly (nothing of it is stored in the repository).
//   bench_download [SIZE_MIB] [ROUNDS]
// Prints its figures; it never judges them.
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// posix_spawnp needs the environment passed in explicitly, and the child gets this process's own
// through this variable.
extern char** environ;

namespace {

// Result of one child run; ok stays false and the figures stay zero when the program could not be
// started.
struct ChildRun {
    bool ok = false;
    double seconds = 0;
    long max_rss_kib = 0;
};

// Runs a program with its output silenced; times it and reads its peak resident memory.
ChildRun run_child(const std::vector<std::string>& args) {
    // argv points into the strings of args, so args must outlive the spawn; the list ends with the
    // null that exec-style calls require.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    ChildRun run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
    int status = 0;
    rusage usage{};
    // wait4 blocks until this child ends and fills usage with that child's own figures, so the
    // server thread of this process never counts towards the memory; ru_maxrss is in kilobytes on
    // Linux.
    wait4(pid, &status, 0, &usage);
    // The time runs from just before the spawn to the child's exit, so starting and ending the
    // program are part of it.
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.max_rss_kib = usage.ru_maxrss;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t size_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    const std::uint64_t size = size_mib * 1024 * 1024;

    std::string block(256 * 1024, '\0');
    // The block is filled once with a fixed repeating pattern; every response is built from copies
    // of it, so no file of the full size exists in memory or on disk.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + 7) & 0xff);

    httplib::Server server;
    server.Get("/pack.mrpack", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size, "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     (void)offset;
                                     // httplib calls this provider again until size bytes have
                                     // gone out, passing what remains as length; each call writes
                                     // at most one block and ignores offset, so 2048 MiB is sent
                                     // as 8192 copies of the block. Returning sink.write's result
                                     // stops the response when a write fails.
                                     size_t n = std::min<size_t>(length, block.size());
                                     return sink.write(block.data(), n);
                                 });
    });
    // The system picks the port on the loopback address, so no fixed free port is needed.
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "cannot bind a local port\n");
        return 1;
    }
    // listen_after_bind serves on this thread until stop; the loop below waits for it, so the
    // first child never meets a server that is not listening yet.
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/pack.mrpack";
    // Named after this process id, so two benches running at once use different folders.
    auto dir = std::filesystem::temp_directory_path() / ("tessarine-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto ours_file = (dir / "ours.mrpack").string();
    auto curl_file = (dir / "curl.mrpack").string();

    double best_ours = 0, best_curl = 0;
    long ours_rss = 0, curl_rss = 0;
    bool failed = false;
    for (int round = 0; round < rounds; ++round) {
        auto ours = run_child({BENCH_DOWNLOAD_CLIENT, url, ours_file});
        // A missing file counts as 0 bytes, so a child that exits 0 but writes nothing still fails
        // the size check below.
        auto ours_size = std::filesystem::exists(ours_file) ? std::filesystem::file_size(ours_file) : 0;
        // Each file is removed right after it is measured, so at most one full-size file is on
        // disk at a time.
        std::filesystem::remove(ours_file);
        auto curl = run_child({"curl", "-s", "-o", curl_file, url});
        auto curl_size = std::filesystem::exists(curl_file) ? std::filesystem::file_size(curl_file) : 0;
        std::filesystem::remove(curl_file);
        // A round counts only when both children exit with 0 and both files hold exactly size
        // bytes; otherwise it is reported and leaves the figures alone.
        if (!ours.ok || !curl.ok || ours_size != size || curl_size != size) {
            std::printf("round %d: a download failed (ours %s, %llu bytes; curl %s, %llu bytes)\n", round + 1,
                        ours.ok ? "ok" : "failed", static_cast<unsigned long long>(ours_size),
                        curl.ok ? "ok" : "failed", static_cast<unsigned long long>(curl_size));
            failed = true;
            continue;
        }
        // Example: 2048 MiB in 4.0 s gives 512.0 MiB/s.
        double ours_mbps = static_cast<double>(size) / (1024.0 * 1024.0) / ours.seconds;
        double curl_mbps = static_cast<double>(size) / (1024.0 * 1024.0) / curl.seconds;
        std::printf("round %d: ours %.1f MiB/s, curl %.1f MiB/s\n", round + 1, ours_mbps, curl_mbps);
        // Speed keeps the best round, while memory keeps the highest peak of all counted rounds.
        best_ours = std::max(best_ours, ours_mbps);
        best_curl = std::max(best_curl, curl_mbps);
        ours_rss = std::max(ours_rss, ours.max_rss_kib);
        curl_rss = std::max(curl_rss, curl.max_rss_kib);
    }
    server.stop();
    listener.join();
    std::filesystem::remove_all(dir);

    std::printf("file size:                %llu MiB\n", static_cast<unsigned long long>(size_mib));
    // Both bests start at 0, so figures appear only when at least one round succeeded.
    if (best_ours > 0 && best_curl > 0) {
        std::printf("download_file throughput: %.1f MiB/s (best of %d)\n", best_ours, rounds);
        std::printf("curl -o throughput:       %.1f MiB/s (best of %d)\n", best_curl, rounds);
        std::printf("ratio ours / curl:        %.2f (target >= 0.90)\n", best_ours / best_curl);
        std::printf("download_file peak RSS:   %.1f MB (target < 32 MB)\n", ours_rss / 1024.0);
        std::printf("curl peak RSS:            %.1f MB\n", curl_rss / 1024.0);
    }
    // Status 1 if any round failed, even when other rounds gave figures.
    return failed ? 1 : 0;
}
