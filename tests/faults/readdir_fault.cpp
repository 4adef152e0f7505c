#include "faults/readdir_fault.hpp"

#include <dirent.h>
#include <dlfcn.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

namespace {

struct Armed {
    std::mutex mutex;
    std::string folder;
    std::set<int> failing_calls;
    DIR* stream = nullptr;
    int calls = 0;
};

Armed& armed() {
    static Armed state;
    return state;
}

template <class Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace {

// Folders are told apart by the path that the open descriptor names, so that opening a folder
// by name (opendir) and by descriptor (fdopendir, as the standard library does) both count.
void note_opened(DIR* stream) {
    if (stream == nullptr) return;
    std::error_code ec;
    const auto opened = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(::dirfd(stream)), ec);
    auto& state = armed();
    std::lock_guard lock(state.mutex);
    if (!ec && !state.folder.empty() && opened.string() == state.folder) {
        state.stream = stream;
        state.calls = 0;
    }
}

}  // namespace

// Defined in the program, so they are found before the C library's by every caller, the
// standard library included.
extern "C" DIR* opendir(const char* name) {
    static auto real = next_definition<DIR* (*)(const char*)>("opendir");
    DIR* stream = real(name);
    note_opened(stream);
    return stream;
}

extern "C" DIR* fdopendir(int descriptor) {
    static auto real = next_definition<DIR* (*)(int)>("fdopendir");
    DIR* stream = real(descriptor);
    note_opened(stream);
    return stream;
}

extern "C" struct dirent* readdir(DIR* stream) {
    static auto real = next_definition<struct dirent* (*)(DIR*)>("readdir");
    auto& state = armed();
    {
        std::lock_guard lock(state.mutex);
        if (stream == state.stream) {
            ++state.calls;
            if (state.failing_calls.count(0) > 0 || state.failing_calls.count(state.calls) > 0) {
                errno = EIO;
                return nullptr;
            }
        }
    }
    return real(stream);
}

namespace tess::testing {

ReaddirFault::ReaddirFault(const std::filesystem::path& folder, std::set<int> failing_calls) {
    auto& state = armed();
    std::lock_guard lock(state.mutex);
    state.folder = std::filesystem::weakly_canonical(folder).string();
    state.failing_calls = std::move(failing_calls);
    state.stream = nullptr;
}

ReaddirFault::~ReaddirFault() {
    auto& state = armed();
    std::lock_guard lock(state.mutex);
    state.folder.clear();
    state.failing_calls.clear();
    state.stream = nullptr;
}

}  // namespace tess::testing
