// The child side of bench_download: one call of the installer's downloader, as the
// installation makes it for a pack file (a progress callback per chunk that drops them).
//   bench_download_client URL TARGET
#include <cstdio>

#include "net/download_file.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_download_client URL TARGET\n");
        return 2;
    }
    std::size_t received = 0;
    tess::DownloadHooks hooks;
    hooks.on_chunk = [&](std::size_t bytes) { received += bytes; };
    auto status = tess::download_file(argv[1], argv[2], hooks);
    if (!status) {
        std::fprintf(stderr, "%s\n", status.error().c_str());
        return 1;
    }
    return 0;
}
