#include "utils/path_join.hpp"

namespace tess {
namespace {

bool is_windows_separator(char c) { return c == '\\' || c == '/'; }

// Length of the prefix (drive "C:", UNC "\\server\share", verbatim "\\?\..." or device "\\.\...")
// at the start of a Windows path, or 0 when there is none.
size_t windows_prefix_length(std::string_view p) {
    if (starts_with_drive(p)) return 2;
    if (p.size() >= 2 && is_windows_separator(p[0]) && is_windows_separator(p[1])) {
        if (p.size() >= 4 && (p[2] == '?' || p[2] == '.') && is_windows_separator(p[3])) {
            // \\?\C:, \\?\UNC\server\share, \\.\device: the prefix runs to the next separator.
            size_t end = p.find_first_of("\\/", 4);
            if (p.substr(4, 4) == "UNC\\") {
                size_t server_end = p.find_first_of("\\/", 8);
                if (server_end == std::string_view::npos) return p.size();
                end = p.find_first_of("\\/", server_end + 1);
            }
            return end == std::string_view::npos ? p.size() : end;
        }
        size_t server_end = p.find_first_of("\\/", 2);
        if (server_end == std::string_view::npos) return p.size();
        size_t share_end = p.find_first_of("\\/", server_end + 1);
        return share_end == std::string_view::npos ? p.size() : share_end;
    }
    return 0;
}

}  // namespace

bool starts_with_drive(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
}

std::string windows_join(std::string_view base, std::string_view child) {
    size_t child_prefix = windows_prefix_length(child);
    if (child_prefix > 0) return std::string(child);

    size_t base_prefix = windows_prefix_length(base);
    if (!child.empty() && is_windows_separator(child.front())) {
        return std::string(base.substr(0, base_prefix)) + std::string(child);
    }

    bool need_separator = !base.empty() && !is_windows_separator(base.back());
    // A bare drive such as "C:" is joined without a separator ("C:b"), as Windows reads it.
    if (base_prefix == base.size() && base_prefix == 2) need_separator = false;
    std::string joined(base);
    if (need_separator) joined += '\\';
    joined += child;
    return joined;
}

std::string posix_join(std::string_view base, std::string_view child) {
    if (!child.empty() && child.front() == '/') return std::string(child);
    std::string joined(base);
    if (!base.empty() && base.back() != '/') joined += '/';
    joined += child;
    return joined;
}

}  // namespace tess
