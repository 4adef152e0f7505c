// The child side of bench_download: one call of the installer's downloader, as the
// installation makes it for a pack file (progress events on, sent to a sink that drops them).
//   bench_download_client URL TARGET
#include <cstdio>

#include "downloader/download_file.hpp"
#include "main/event_sink.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_download_client URL TARGET\n");
        return 2;
    }
    tess::NullEventSink events;
    auto status = tess::download_file(argv[1], argv[2], events, true);
    if (!status) {
        std::fprintf(stderr, "%s\n", status.error().c_str());
        return 1;
    }
    return 0;
}
