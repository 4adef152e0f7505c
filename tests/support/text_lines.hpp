// Splitting captured output into lines.
#pragma once

#include <string>
#include <vector>

namespace tess::testing {

// The lines of a text, without their line feeds; a final line feed ends the last line.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The last non-empty-ended line of a text (a single call's answer of tessarine-invoke).
inline std::string last_line(const std::string& text) {
    auto lines = lines_of(text);
    return lines.empty() ? std::string() : lines.back();
}

}  // namespace tess::testing
