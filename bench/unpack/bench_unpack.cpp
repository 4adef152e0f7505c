// Unpacking speed of the pack reader against bsdtar on the same archive.
//
//   build/bench/unpack/bench_unpack [--entries N] [--megabytes M] [--rounds R] [--dir PATH]
//
// Generates a .mrpack of N entries (default 5000) holding about M megabytes (default 200) of
// barely compressible data, alternately deflate and zstd compressed, in a fresh temporary
// folder. Then, R times (default 3), unpacks it with read_modpack_archive and with
// `bsdtar -xf`, each into an empty folder, and prints the best time of each and their ratio.
// The target is a ratio of at most 1.2. The folder is removed at the end.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "installation/pack_archive.hpp"
#include "support/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Filled from --entries, --megabytes, --rounds and --dir; an empty dir means the system temporary
// folder.
struct Options {
    std::size_t entries = 5000;
    std::size_t megabytes = 200;
    int rounds = 3;
    fs::path dir;
};

// Data that compresses only a little: random bytes with runs of a repeated byte mixed in.
std::string filler(std::size_t size, std::uint64_t& state) {
    std::string out(size, '\0');
    std::size_t i = 0;
    while (i < size) {
        // Xorshift step; state comes by reference, so each entry continues the stream where the
        // previous one stopped.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // One step in sixteen (low four bits zero) writes a run of 8 to 31 copies of one byte, cut
        // to what is left; the others write the eight bytes of the state. Example: 5 bytes left
        // and a run of 20 writes 5.
        if ((state & 0xF) == 0) {
            std::size_t run = std::min<std::size_t>(size - i, 8 + (state >> 8) % 24);
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), run, static_cast<char>(state >> 40));
            i += run;
            continue;
        }
        for (int b = 0; b < 8 && i < size; ++b, ++i) out[i] = static_cast<char>(state >> (8 * b));
    }
    return out;
}

// Four kinds of path in turn; i % 37 and i % 11 spread configs and shaders over 37 and 11
// subfolders. Example: 6 gives overrides/resourcepacks/pack-6.zip, 7 gives
// client-overrides/shaderpacks/set-7/shader-7.bin.
std::string entry_name(std::size_t i) {
    switch (i % 4) {
        case 0: return "overrides/mods/mod-" + std::to_string(i) + ".jar";
        case 1: return "overrides/config/group-" + std::to_string(i % 37) + "/settings-" + std::to_string(i) + ".json";
        case 2: return "overrides/resourcepacks/pack-" + std::to_string(i) + ".zip";
        default:
            return "client-overrides/shaderpacks/set-" + std::to_string(i % 11) + "/shader-" + std::to_string(i) +
                   ".bin";
    }
}

// The index lists no files, so the archive holds only the index and the override entries.
constexpr const char* manifest = R"({"formatVersion": 1, "game": "minecraft", "versionId": "bench", "name": "Bench",
 "files": [], "dependencies": {"minecraft": "1.20.1", "fabric-loader": "0.15.11"}})";

void generate(const fs::path& archive, const Options& options) {
    tess::testing::ZipWriter zip(archive);
    zip.add_file("modrinth.index.json", manifest);
    const std::size_t total = options.megabytes * 1024 * 1024;
    // With the defaults, 209,715,200 / 5000 gives 41,943 bytes on average and sizes drawn from
    // 10,485 to 73,400, whose mean is that average, so the total comes near M MiB.
    const std::size_t average = total / options.entries;
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // Fixed seeds for both generators, so the same options always build the same archive.
    std::mt19937_64 sizes(42);
    std::uniform_int_distribution<std::size_t> spread(average / 4, average * 7 / 4);
    for (std::size_t i = 0; i < options.entries; ++i) {
        // Even entries are deflate compressed, odd ones zstd.
        auto method = i % 2 == 0 ? tess::testing::ZipMethod::deflate : tess::testing::ZipMethod::zstd;
        zip.add_file(entry_name(i), filler(spread(sizes), state), method);
    }
    zip.finish();
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Wraps in single quotes and turns each quote inside into '\'' (close, escaped quote, reopen), so
// a'b becomes 'a'\''b'.
std::string shell_quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Only regular files count; folders and other entries add nothing.
std::uint64_t tree_bytes(const fs::path& dir) {
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Options come as pairs; a last argument without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--entries")
            options.entries = std::stoul(argv[i + 1]);
        else if (arg == "--megabytes")
            options.megabytes = std::stoul(argv[i + 1]);
        else if (arg == "--rounds")
            options.rounds = std::stoi(argv[i + 1]);
        else if (arg == "--dir")
            options.dir = argv[i + 1];
        else {
            std::cerr << "unknown option " << arg << "\n";
            return 2;
        }
    }
    // Zero entries is refused because generate divides by it.
    if (options.entries == 0 || options.rounds <= 0) return 2;
    // system returns 0 only when bsdtar ran and exited with 0.
    if (std::system("bsdtar --version > /dev/null 2>&1") != 0) {
        std::cerr << "bsdtar is not installed (package libarchive-tools)\n";
        return 2;
    }

    fs::path base = options.dir.empty() ? fs::temp_directory_path() : options.dir;
    // A random suffix, so runs side by side do not share a folder.
    fs::path work = base / ("tessarine-bench-unpack-" + std::to_string(std::random_device{}()));
    fs::create_directories(work);
    const fs::path archive = work / "bench.mrpack";

    auto start = Clock::now();
    generate(archive, options);
    // entries + 1 counts the index as well.
    std::printf("archive: %zu entries, %.1f MB, generated in %.2f s (%s)\n", options.entries + 1,
                static_cast<double>(fs::file_size(archive)) / 1e6, seconds_since(start), archive.c_str());

    // Start high so the first round sets both bests.
    double best_ours = 1e30, best_bsdtar = 1e30;
    std::uint64_t ours_bytes = 0, bsdtar_bytes = 0;
    for (int round = 1; round <= options.rounds; ++round) {
        // read_modpack_archive unpacks into this path; its parent work/ours is removed at the end
        // of each round, so every round starts empty.
        const fs::path ours = work / "ours" / ".pack";
        start = Clock::now();
        auto manifest_read = tess::read_modpack_archive(archive, ours);
        double ours_time = seconds_since(start);
        if (!manifest_read) {
            std::cerr << "read_modpack_archive failed: " << manifest_read.error() << "\n";
            fs::remove_all(work);
            return 1;
        }

        const fs::path theirs = work / "bsdtar";
        // The target folder is made first for -C and removed each round like ours.
        fs::create_directories(theirs);
        start = Clock::now();
        // Run through the shell, so starting sh and bsdtar is part of bsdtar's time.
        int rc = std::system(("bsdtar -xf " + shell_quoted(archive) + " -C " + shell_quoted(theirs)).c_str());
        double bsdtar_time = seconds_since(start);
        if (rc != 0) {
            std::cerr << "bsdtar failed with status " << rc << "\n";
            fs::remove_all(work);
            return 1;
        }
        std::printf("round %d: ours %.3f s, bsdtar %.3f s\n", round, ours_time, bsdtar_time);
        best_ours = std::min(best_ours, ours_time);
        best_bsdtar = std::min(best_bsdtar, bsdtar_time);
        // Only the last round's byte counts remain, printed so the two unpacked trees can be
        // compared.
        ours_bytes = tree_bytes(ours);
        bsdtar_bytes = tree_bytes(theirs);
        fs::remove_all(work / "ours");
        fs::remove_all(theirs);
    }

    std::printf("unpacked bytes: ours %llu, bsdtar %llu\n", static_cast<unsigned long long>(ours_bytes),
                static_cast<unsigned long long>(bsdtar_bytes));
    // Example: 0.60 s against 0.50 s gives 1.20, just at the target.
    std::printf("best of %d: read_modpack_archive %.3f s, bsdtar -xf %.3f s, ratio %.2f (target <= 1.20)\n",
                options.rounds, best_ours, best_bsdtar, best_ours / best_bsdtar);
    fs::remove_all(work);
    return 0;
}
