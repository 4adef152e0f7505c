#include "utils/relative_path.hpp"

namespace tess {

bool is_plain_relative_path(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view component = path.substr(start, end - start);
        if (component == "..") return false;
        if (component.find(':') != std::string_view::npos) return false;
        if (component.find('\0') != std::string_view::npos) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace tess
