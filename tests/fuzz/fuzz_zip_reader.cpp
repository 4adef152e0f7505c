// libFuzzer target: any bytes as a pack archive, unpacked into a scratch pack directory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "installation/pack_archive.hpp"

namespace {

// One scratch folder per process, with the pid in its name, created on the first call and reused
// by every input after it.
std::filesystem::path scratch() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("tessarine-fuzz-zip-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each input overwrites the same archive file; trunc drops the bytes of the previous, possibly
    // longer, input.
    const auto archive = scratch() / "pack.mrpack";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)tess::read_modpack_archive(archive, scratch() / "instance" / ".pack");
    // Whatever the archive held stays below the pack directory.
    for (const auto& entry : std::filesystem::directory_iterator(scratch())) {
        // Only the archive and the instance folder may exist here; any other name means an entry
        // was written outside the pack directory, and __builtin_trap makes the fuzzer keep the
        // input as a crash.
        const auto name = entry.path().filename();
        if (name != "pack.mrpack" && name != "instance") __builtin_trap();
    }
    std::error_code ec;
    // The error_code overloads let this loop end quietly when the instance folder was never
    // created because the archive was refused early.
    for (std::filesystem::directory_iterator it(scratch() / "instance", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() != ".pack") __builtin_trap();
    }
    return 0;
}
