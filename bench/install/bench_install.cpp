// What players feel: a realistic pack (300 listed files, about 210 MB, most between 50 KB and
// 2 MB, four of 10 to 26 MB) served from a local server that behaves like a distant one, in
// three settings:
//   1. 40 ms before every answer;
//   2. the same, and at most 4 MB/s on each connection;
//   3. the same as 1, and 80 ms for every new connection.
// In each setting, rounds interleave the installer (tessarine-invoke install_modpack, a fresh
// install and then an update in which 5 of the 300 files changed) with three tools fetching the
// same 300 files: curl one after another in one process, curl --parallel --parallel-max 8, and
// aria2c -j 8. Prints the times, the median and range of each ratio, and the installer's peak
// resident memory. Goals: the installer's median at most that of the faster of curl --parallel
// and aria2c, and a peak under 64 MB. Nothing is judged: the figures are printed.
//
//   bench_install [ROUNDS] [SETTINGS]      ROUNDS defaults to 3; SETTINGS like "123" or "2"
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_digest.hpp"
#include "support/sample_pack.hpp"
#include "support/temp_dir.hpp"
#include "support/throttled_server.hpp"
#include "utils/json.hpp"

// posix_spawnp needs the environment passed in explicitly; run_child copies this one and puts its
// extra entries in front.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tess::Json;
using tess::testing::Throttle;

// Number of listed files; main checks that the server reported exactly this many URLs.
constexpr int file_count = 300;
// Decimal megabyte: sizes and the printed MB are in units of 1,000,000 bytes, not MiB.
constexpr std::uint64_t megabyte = 1'000'000;
// The same id is sent to the installer as the modpack id and is part of the version paths the
// server answers.
constexpr const char* project_id = "tSsRn8pk";
// Indices of the files whose bytes and URL differ in version 1.1.0; every other file keeps its
// 1.0.0 URL and content.
const std::vector<int> changed_in_update = {3, 50, 120, 200, 280};

struct Setting {
    const char* name;
    Throttle throttle;
};

// The names are printed as the setting headers; main picks settings by digit, 1 for the first.
const Setting settings[] = {
    {"40 ms per answer", Throttle{40ms, 0, 0ms}},
    {"40 ms per answer, 4 MB/s per connection", Throttle{40ms, 4 * megabyte, 0ms}},
    {"40 ms per answer, 80 ms per new connection", Throttle{40ms, 0, 80ms}},
};

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    long max_rss_kib = 0;
};

// Unlike the download bench, stderr is silenced too, and the time is taken whether or not the
// spawn worked.
ChildRun run_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // extra_env comes first, then the inherited environment; envp points into env_text, so nothing
    // may be added to env_text once envp is built.
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.max_rss_kib = usage.ru_maxrss;
    }
    // A failed spawn leaves ok false and the memory at 0, with only the time filled in.
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// True when the shell finds the program on PATH, since `command -v` exits 0 only then.
bool have(const char* program) { return run_child({"sh", "-c", std::string("command -v ") + program}).ok; }

// ---- the pack ------------------------------------------------------------------------------------------

std::string random_bytes(std::uint64_t seed, std::size_t size) {
    std::string data(size, '\0');
    // Xorshift state from the seed; the multiplier is odd, so distinct seeds give distinct states,
    // which is why changed files (seed 1000 + i) differ from their 1.0.0 bodies (seed i + 1). Only
    // whole 8-byte steps are written, so the last size % 8 bytes stay zero.
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(data.data() + i, &x, 8);
    }
    return data;
}

// Four large files, the rest spread between 50 KB and 2 MB (more small than large).
std::vector<std::size_t> file_sizes() {
    std::vector<std::size_t> sizes(file_count);
    const std::vector<std::pair<int, std::size_t>> large = {
        {37, 10 * megabyte}, {111, 14 * megabyte}, {190, 20 * megabyte}, {260, 26 * megabyte}};
    double small_sum = 0;
    std::vector<double> spread(file_count, 0);
    for (int i = 0; i < file_count; ++i) {
        // u is the fractional part of i times a fixed constant, which scatters the 300 values over
        // [0, 1).
        double u = std::fmod(i * 0.6180339887, 1.0);
        // 50e3 · 40^u lies between 50 KB (u = 0) and 2 MB (u near 1) and is spread about evenly on
        // a log scale, so roughly half the files fall below 50e3 · √40, about 316 KB.
        spread[i] = 50e3 * std::pow(40.0, u);
        small_sum += spread[i];
    }
    // The four large indices leave the sum before scaling, so only the 296 others share the 140
    // MB.
    for (auto& [i, size] : large) small_sum -= spread[i];
    // The 296 small files are scaled to total about 140 MB, which with the 70 MB of the four large
    // ones gives the pack's 210 MB; the 50 KB and 2 MB bounds stretch by the same factor.
    const double scale = 140.0 * megabyte / small_sum;
    for (int i = 0; i < file_count; ++i) sizes[i] = static_cast<std::size_t>(spread[i] * scale);
    // Replaces the scaled sizes of the four large indices with their fixed sizes.
    for (auto& [i, size] : large) sizes[i] = size;
    return sizes;
}

// What the server process reports to main over the report pipe.
struct Served {
    std::string base_url;
    std::vector<std::string> urls;          // the 300 files of version 1.0.0
    std::vector<std::string> changed_urls;  // the 5 files that differ in 1.1.0
    std::uint64_t total_bytes = 0;
};

// One entry of the listed files, with both digests computed from the very bytes that are served
// and fileSize equal to their count.
Json listed_entry(const std::string& path, const std::string& bytes, const std::string& url) {
    return {{"path", path},
            {"hashes", {{"sha1", tess::digest_hex(bytes, "sha1")}, {"sha512", tess::digest_hex(bytes, "sha512")}}},
            {"env", {{"client", "required"}, {"server", "required"}}},
            {"downloads", {url}},
            {"fileSize", bytes.size()}};
}

// Builds both versions and serves them, with the loader and Mojang answers, until `control`
// closes. Runs in a process of its own, so that the installer's memory is measured alone.
[[noreturn]] void serve(const Throttle& throttle, int report, int control) {
    tess::testing::ThrottledServer server(throttle);
    // The port is needed in the manifests: start first, then register (no request comes yet).
    const auto sizes = file_sizes();
    // Each body is both hashed into the manifest and handed to server.serve, so the listed digests
    // match what is sent.
    std::vector<std::shared_ptr<const std::string>> bodies(file_count);
    for (int i = 0; i < file_count; ++i)
        bodies[i] = std::make_shared<const std::string>(random_bytes(static_cast<std::uint64_t>(i) + 1, sizes[i]));
    // Started before any path is registered because base_url, which carries the port, goes into
    // every URL of the manifests.
    server.start();
    const std::string base = server.base_url();
    Served served;
    served.base_url = base;

    tess::testing::SamplePack first, second;
    first.version_id("1.0.0").minecraft("1.20.1").fabric("0.15.11");
    second.version_id("1.1.0").minecraft("1.20.1").fabric("0.15.11");
    for (int i = 0; i < file_count; ++i) {
        const std::string path = "mods/mod-" + std::to_string(i) + ".jar";
        const std::string url = base + "/files/1.0.0/mod-" + std::to_string(i) + ".jar";
        server.serve("/files/1.0.0/mod-" + std::to_string(i) + ".jar", bodies[i]);
        first.listed_raw(listed_entry(path, *bodies[i], url));
        served.urls.push_back(url);
        served.total_bytes += bodies[i]->size();
        // A changed file keeps its path and size but gets new bytes and a /files/1.1.0/ URL;
        // unchanged files are listed in 1.1.0 with their 1.0.0 URL and bytes.
        if (std::find(changed_in_update.begin(), changed_in_update.end(), i) != changed_in_update.end()) {
            auto changed = std::make_shared<const std::string>(random_bytes(1000 + i, sizes[i]));
            const std::string changed_url = base + "/files/1.1.0/mod-" + std::to_string(i) + ".jar";
            server.serve("/files/1.1.0/mod-" + std::to_string(i) + ".jar", changed);
            second.listed_raw(listed_entry(path, *changed, changed_url));
            served.changed_urls.push_back(changed_url);
        } else {
            second.listed_raw(listed_entry(path, *bodies[i], url));
        }
    }
    // The override text differs between the versions too, so the two archives also differ in an
    // override.
    first.override_file("overrides", "config/bench.toml", "bench = true\n");
    second.override_file("overrides", "config/bench.toml", "bench = 2\n");
    for (auto* pack : {&first, &second}) {
        const std::string version = pack == &first ? "1.0.0" : "1.1.0";
        // Each archive is built after all its listed entries were added and is served at
        // /files/Tessarine-<version>.mrpack.
        auto archive = std::make_shared<const std::string>(pack->archive(base + "/files/"));
        const std::string name = "Tessarine-" + version + ".mrpack";
        server.serve("/files/" + name, archive);
        // The version object points at that archive with its size; it is served at
        // /project/<id>/version/<version>, under the same base URL the installer gets as
        // --api-base.
        Json object = {{"id", "v" + version},
                       {"project_id", project_id},
                       {"version_number", version},
                       {"files", {{{"filename", name}, {"url", base + "/files/" + name}, {"size", archive->size()}}}}};
        server.serve(std::string("/project/") + project_id + "/version/" + version,
                     std::make_shared<const std::string>(object.dump()), "application/json");
    }
    // Loader profile with an empty library list, answered at the loader meta path for 1.20.1 and
    // 0.15.11.
    Json profile = {{"id", "fabric-loader-0.15.11-1.20.1"},
                    {"inheritsFrom", "1.20.1"},
                    {"type", "release"},
                    {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                    {"libraries", Json::array()}};
    server.serve("/v2/versions/loader/1.20.1/0.15.11/profile/json", std::make_shared<const std::string>(profile.dump()),
                 "application/json");
    // The version manifest points 1.20.1 at a package served by this same server.
    Json manifest = {{"versions", {{{"id", "1.20.1"}, {"url", base + "/v1/packages/1.20.1.json"}}}}};
    server.serve("/mc/game/version_manifest.json", std::make_shared<const std::string>(manifest.dump()),
                 "application/json");
    // The asset index URL uses the reserved .invalid domain, which never resolves.
    Json vanilla = {{"assetIndex", {{"id", "5"}, {"url", "https://example.invalid/5.json"}}}, {"assets", "5"}};
    server.serve("/v1/packages/1.20.1.json", std::make_shared<const std::string>(vanilla.dump()), "application/json");

    // Report format read by main: base URL, total bytes of the 300 files, one URL per line, a line
    // "changed", then the 5 changed URLs.
    std::ostringstream text;
    text << served.base_url << "\n" << served.total_bytes << "\n";
    for (const auto& url : served.urls) text << url << "\n";
    text << "changed\n";
    for (const auto& url : served.changed_urls) text << url << "\n";
    const std::string lines = text.str();
    (void)!::write(report, lines.data(), lines.size());
    ::close(report);
    char byte;
    // Blocks until main closes its end of the control pipe and read returns 0; then the server
    // stops, and _exit ends this forked process without running destructors or flushing stdio.
    while (::read(control, &byte, 1) > 0) {}
    server.stop();
    ::_exit(0);
}

// ---- the tools -------------------------------------------------------------------------------------------

struct Files {
    // URLs for one tool run; dir is where the tool writes them, wiped before every run.
    std::vector<std::string> urls;
    fs::path dir;
};

void reset(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

// Text after the last slash; with no slash rfind gives npos, npos + 1 wraps to 0, and the whole
// URL is returned.
std::string name_of(const std::string& url) { return url.substr(url.rfind('/') + 1); }

ChildRun curl(const Files& files, bool parallel) {
    reset(files.dir);
    // The config sits next to dir, not in it, so reset does not delete it and the download folder
    // holds only the files.
    const fs::path config = files.dir.string() + ".curl";
    {
        std::ofstream out(config);
        for (const auto& url : files.urls) {
            // One url/output pair per file in curl's config syntax, each output named after the
            // URL's last part.
            out << "url = \"" << url << "\"\noutput = \"" << (files.dir / name_of(url)).string() << "\"\n";
        }
    }
    // -f turns HTTP error answers into a non-zero exit, which run_child counts as a failure.
    std::vector<std::string> args = {"curl", "-sS", "-f", "--config", config.string()};
    if (parallel) args.insert(args.end(), {"--parallel", "--parallel-max", "8"});
    return run_child(args);
}

ChildRun aria2(const Files& files) {
    reset(files.dir);
    // Like curl's config, the list lies next to dir: each URL followed by an indented out= option
    // naming its file.
    const fs::path list = files.dir.string() + ".aria2";
    {
        std::ofstream out(list);
        for (const auto& url : files.urls) out << url << "\n  out=" << name_of(url) << "\n";
    }
    return run_child({"aria2c", "-q", "-j", "8", "--allow-overwrite=true", "--auto-file-renaming=false", "-d",
                      files.dir.string(), "-i", list.string()});
}

ChildRun installer(const std::string& base_url, const fs::path& root, const std::string& version, bool update) {
    const fs::path game = root / "minecraft";
    // A fresh install wipes root and gives the game folder an empty launcher_profiles.json; an
    // update keeps everything the fresh install of the same round left.
    if (!update) {
        fs::remove_all(root);
        fs::create_directories(game);
        std::ofstream(game / "launcher_profiles.json") << R"({"profiles":{}})";
    }
    Json args = {
        {"modpack", {{"id", project_id}, {"name", "Tessarine"}, {"description", "Bench"}, {"version", version}}},
        {"gamepath", game.string()}};
    if (update) args["isUpdateMode"] = true;
    // All three meta bases point at the one pack server; HOME and XDG_DATA_HOME point under root,
    // so per-user files land inside root and are wiped with it.
    auto run = run_child({TESSARINE_INVOKE_PATH, "--api-base", base_url, "--fabric-meta", base_url, "--mojang-meta",
                          base_url, "install_modpack", args.dump()},
                         {"HOME=" + (root / "home").string(), "XDG_DATA_HOME=" + (root / "data").string()});
    std::ifstream meta(game / "instances/tessarine/mrpack_meta.json");
    std::string text((std::istreambuf_iterator<char>(meta)), std::istreambuf_iterator<char>());
    // The exit status alone is not enough: the run counts only if mrpack_meta.json names the
    // version just installed, with exactly this key, colon and space; a missing file reads as
    // empty and fails.
    run.ok = run.ok && text.find("\"version_number\": \"" + version + "\"") != std::string::npos;
    return run;
}

// ---- figures ---------------------------------------------------------------------------------------------

double median(std::vector<double> values) {
    // Empty input gives NaN.
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    // The middle value, or the mean of the two middle ones: {4, 1, 3, 2} sorts to 1 2 3 4 and
    // gives 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_times(const char* label, const std::vector<double>& times) {
    if (times.empty()) {
        // An empty list prints "not run", as aria2c's does when the tool is absent.
        std::printf("  %-30s not run\n", label);
        return;
    }
    std::printf("  %-30s median %7.2f s  (%.2f to %.2f)\n", label, median(times),
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()));
}

void print_ratio(const char* label, const std::vector<double>& ours, const std::vector<double>& theirs) {
    // Values are paired by index, that is by round; with aria2c absent its list is empty and no
    // line is printed. Example: 12 s against 15 s gives 0.80, below 1 meaning the installer was
    // faster.
    if (ours.size() != theirs.size() || ours.empty()) return;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
    std::printf("  installer / %-18s median %5.2f  (%.2f to %.2f)\n", label, median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
}

}  // namespace

int main(int argc, char** argv) {
    // A given ROUNDS below 1, or not a number, becomes 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string chosen = argc > 2 ? argv[2] : "123";
    const bool with_aria2 = have("aria2c");
    if (!with_aria2) std::printf("aria2c is not installed (scripts/bootstrap installs it): its column is left out\n");

    tess::testing::TempDir dir;
    std::printf("pack: %d listed files; %d rounds per setting\n", file_count, rounds);
    for (int s = 0; s < 3; ++s) {
        // Setting s runs when its digit '1' + s occurs anywhere in SETTINGS; settings always run
        // in the order 1, 2, 3.
        if (chosen.find(static_cast<char>('1' + s)) == std::string::npos) continue;
        const Setting& setting = settings[s];
        int report[2], control[2];
        // Fresh pipes for each setting: report carries the server's URLs to main, and control
        // stays open for as long as main needs the server.
        if (::pipe(report) != 0 || ::pipe(control) != 0) return 1;
        // Flushed before fork so buffered output is not copied into the child and printed twice.
        std::fflush(stdout);
        pid_t server = ::fork();
        // The child keeps the write end of report and the read end of control, and never returns
        // from serve.
        if (server == 0) {
            ::close(report[0]);
            ::close(control[1]);
            serve(setting.throttle, report[1], control[0]);
        }
        ::close(report[1]);
        ::close(control[0]);
        std::string text;
        char buffer[65536];
        // Reads until end of file, which comes once the server closes its write end and main has
        // closed its own copy.
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        ::close(report[0]);
        std::istringstream lines(text);
        std::string base_url, total_text, line;
        std::getline(lines, base_url);
        std::getline(lines, total_text);
        // changed holds the 5 URLs of version 1.1.0, for a curl run that fetches only what the
        // update changes.
        Files all{{}, dir / "files"}, changed{{}, dir / "changed"};
        bool in_changed = false;
        while (std::getline(lines, line)) {
            if (line == "changed")
                in_changed = true;
            else
                (in_changed ? changed : all).urls.push_back(line);
        }
        // Fewer than 300 URLs means the server did not finish writing its report.
        if (all.urls.size() != file_count) {
            std::fprintf(stderr, "the pack server did not start\n");
            return 1;
        }

        std::vector<double> fresh, update, sequential, parallel, aria, changed_parallel;
        long peak_kib = 0;
        bool failed = false;
        // Every round runs each tool once in the same order, so slow drifts of the machine touch
        // all columns alike; the update runs on the game folder the fresh install of the same
        // round just made.
        for (int r = 0; r < rounds; ++r) {
            auto ours = installer(base_url, dir / "game", "1.0.0", false);
            auto ours_update = installer(base_url, dir / "game", "1.1.0", true);
            auto seq = curl(all, false);
            auto par = curl(all, true);
            auto par_changed = curl(changed, true);
            ChildRun ar;
            if (with_aria2) ar = aria2(all);
            // On any failure the round is reported and the remaining rounds are skipped; the
            // server is still shut down below before exiting with 1.
            if (!ours.ok || !ours_update.ok || !seq.ok || !par.ok || !par_changed.ok || (with_aria2 && !ar.ok)) {
                std::fprintf(stderr,
                             "round %d failed: installer %d, update %d, curl %d, curl --parallel %d, aria2c %d\n",
                             r + 1, ours.ok, ours_update.ok, seq.ok, par.ok, ar.ok);
                failed = true;
                break;
            }
            fresh.push_back(ours.seconds);
            update.push_back(ours_update.seconds);
            sequential.push_back(seq.seconds);
            parallel.push_back(par.seconds);
            changed_parallel.push_back(par_changed.seconds);
            if (with_aria2) aria.push_back(ar.seconds);
            // Peak over both installer runs of every round.
            peak_kib = std::max({peak_kib, ours.max_rss_kib, ours_update.max_rss_kib});
        }
        ::close(control[1]);
        ::waitpid(server, nullptr, 0);
        if (failed) return 1;

        // Example: 210,000,000 bytes prints as 210 MB.
        std::printf("\nsetting %d: %s (%.0f MB)\n", s + 1, setting.name, std::stod(total_text) / megabyte);
        print_times("installer, fresh install", fresh);
        print_times("installer, update (5 changed)", update);
        print_times("curl, one after another", sequential);
        print_times("curl --parallel-max 8", parallel);
        print_times("aria2c -j 8", aria);
        print_times("curl --parallel, 5 changed", changed_parallel);
        print_ratio("curl sequential", fresh, sequential);
        print_ratio("curl --parallel", fresh, parallel);
        print_ratio("aria2c -j 8", fresh, aria);
        // The goal compares against the faster median of curl --parallel and aria2c, or curl
        // --parallel alone without aria2c.
        double best = median(parallel);
        if (!aria.empty()) best = std::min(best, median(aria));
        std::printf("  installer peak memory: %.1f MB (goal < 64 MB)\n", peak_kib / 1024.0);
        std::printf("  goal, median at most the faster of curl --parallel and aria2c (%.2f s): %s\n", best,
                    median(fresh) <= best ? "met" : "missed");
    }
    return 0;
}
