/*
 * Splits relative names at either separator with a visitor that can stop the walk early. It uses
 * that walk twice: once to normalise a name into enclosed components, and once to check that no
 * ".." appears at all.
 */
#include "utils/relative_path.hpp"

namespace tess {
namespace {

// Calls `visit` with each component between "/" and "\" separators; stops when it answers false.
template <class Visit>
bool each_component(std::string_view name, Visit visit) {
    std::size_t start = 0;
    // The comparison is "<=" so that a trailing separator, or an empty name, still gives one last
    // empty component: "a/" visits "a" and then "".
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (!visit(name.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::string>> enclosed_relative_parts(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    // The view is built with length 2 so that the NUL character is really searched for; the
    // literal alone would end at the colon.
    if (name.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos) return std::nullopt;

    std::vector<std::string> parts;
    bool enclosed = each_component(name, [&](std::string_view part) {
        if (part == "..") {
            // A ".." with nothing left to pop would climb above the folder, so the walk stops:
            // "a/../../b" fails at the second "..".
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        return true;
    });
    if (!enclosed) return std::nullopt;
    return parts;
}

bool is_plain_relative_path(std::string_view path) {
    // The first check rejects any ".." even when it cancels out, so "a/../b" is enclosed but is
    // not plain.
    return each_component(path, [](std::string_view part) { return part != ".."; }) &&
           enclosed_relative_parts(path).has_value();
}

}  // namespace tess
