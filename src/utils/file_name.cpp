/*
 * Reduces file names from outside to one component: the address form decodes only "%20" and then
 * goes through the same separator and drive stripping as a plain path.
 */
#include "utils/file_name.hpp"

#include "utils/path_join.hpp"

namespace tess {

std::string last_path_component(std::string_view text) {
    auto separator = text.find_last_of("/\\");
    if (separator != std::string_view::npos) text.remove_prefix(separator + 1);
    if (starts_with_drive(text)) text.remove_prefix(2);
    return std::string(text);
}

std::string file_name_from_address(std::string_view address) {
    auto slash = address.rfind('/');
    std::string_view piece = slash == std::string_view::npos ? address : address.substr(slash + 1);
    std::string name;
    for (std::size_t i = 0; i < piece.size();) {
        // Only the exact three characters "%20" are decoded, so "My%20Pack.mrpack" gives "My
        // Pack.mrpack" and any other escape stays as it is.
        if (piece.substr(i, 3) == "%20") {
            name += ' ';
            i += 3;
        } else {
            name += piece[i++];
        }
    }
    return last_path_component(name);
}

}  // namespace tess
