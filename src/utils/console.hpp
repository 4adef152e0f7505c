// Plain lines on standard output and standard error: never part of the log file. Each line is
// written whole, so lines of different threads never interleave.
#pragma once

#include <string_view>

namespace tess {

void println(std::string_view line);
void eprintln(std::string_view line);

}  // namespace tess
