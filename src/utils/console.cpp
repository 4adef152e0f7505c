/*
 * Each line is joined with its line feed and written in one call under a shared mutex, then
 * flushed, so lines from different threads stay whole and appear at once.
 */
#include "utils/console.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace tess {
namespace {

std::mutex console_mutex;

void write_line(std::FILE* stream, std::string_view line) {
    std::string whole(line);
    whole += '\n';
    std::lock_guard lock(console_mutex);
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}

}  // namespace

void println(std::string_view line) { write_line(stdout, line); }
void eprintln(std::string_view line) { write_line(stderr, line); }

}  // namespace tess
