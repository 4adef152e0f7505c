/*
 * Finds the profile icon file, passes it through libpng's simplified API to check it and write it
 * again as PNG, and returns the result as Base64 text. The embedded Base64 copy is used when no
 * file works. profile_icon_candidates builds the search list, and load_profile_icon walks it in
 * order. For each path it calls decode_png and then encode_png, and it calls base64_encode on the
 * first success. The png_image header filled by reading carries the width, height and format into
 * writing, so encode_png must receive exactly what decode_png produced.
 */
#include "launchers/profile_icon.hpp"

#include <openssl/evp.h>
#include <png.h>

#include <memory>

#include "build_settings.hpp"
#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "platform/platform.hpp"
#include "utils/console.hpp"
#include "utils/path_join.hpp"
#include "utils/path_text.hpp"

namespace tess {

// Drawn by scripts/make_profile_icon.py; the same bytes as resources/profile.png.
const std::string_view builtin_profile_icon_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAApElEQVR42mNgwAFkFAz+UxMzEAOobSlJjqGX5VgdQW/LMRyBLKi2bBbRGKbn/"
    "2YGovHgcwB6sNDTAWBHjDpg1AFD2gG/"
    "fn0F4wFxAMxyUh1BFQegW06KIwg6gBDGZTkMk1wfDDoH1IUfIohxWf7GoYogpooDsDmCGMup6gBkRxBrOdUdANMz6oBRBwxtB6C3C+"
    "npAKyt4gF3wIjpHQ2+zulAdc8B3fbkmOEa16UAAAAASUVORK5CYII=";

// When the executable's path is unknown, exe_dir stays empty and the first two candidates become
// "/resources/profile.png" and "/../resources/profile.png", both rooted at the filesystem root.
std::vector<std::string> profile_icon_candidates() {
    std::string exe_dir;
    if (auto exe = platform::executable_path()) exe_dir = path_text(exe->parent_path());
    return {
        exe_dir + "/resources/profile.png",
        exe_dir + "/../resources/profile.png",
        "resources/profile.png",
        join_path(join_path(build::source_dir, "resources"), "profile.png"),
    };
}

std::string base64_encode(std::string_view bytes) {
    // Base64 makes 4 characters for each started group of 3 bytes. For example, 5 bytes give 4 *
    // ((5 + 2) / 3) = 8 characters, and the last group is padded with '='.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // The string is trimmed to the length EVP_EncodeBlock reports; a negative result leaves it
    // empty.
    out.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return out;
}

namespace {

// Keeps the header from reading, so that encoding reuses its width, height and format, together
// with the decoded pixel bytes sized for that format.
struct DecodedPng {
    png_image image{};
    std::string pixels;
};

Result<DecodedPng> decode_png(const std::string& path) {
    DecodedPng decoded;
    png_image& image = decoded.image;
    // The simplified API needs the version set on a zeroed struct before begin_read is called.
    image.version = PNG_IMAGE_VERSION;
    // The reason is copied out of image.message before png_image_free releases the struct, because
    // the message lives inside it.
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        std::string message = image.message;
        png_image_free(&image);
        return fail(message);
    }
    // Keep the file's channels and bit depth; a palette image comes back as its colours.
    image.format &= ~PNG_FORMAT_FLAG_COLORMAP;
    // PNG_IMAGE_SIZE takes the buffer length from width, height and the adjusted format. The row
    // stride of 0 in finish_read means the rows are packed at their minimal width.
    decoded.pixels.assign(PNG_IMAGE_SIZE(image), '\0');
    bool read = png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) != 0;
    std::string message = image.message;
    png_image_free(&image);
    if (!read) return fail(message);
    return decoded;
}

Result<std::string> encode_png(DecodedPng& decoded) {
    png_image& image = decoded.image;
    // The read state was freed in decode_png, so the pointer is cleared to let the write calls set
    // up their own while the width, height and format stay.
    image.opaque = nullptr;
    png_alloc_size_t size = 0;
    // The first call only measures the output, so the string can be sized before the real write.
    // The second call may report a smaller final size, which is why the string is resized
    // afterwards.
    if (!png_image_write_get_memory_size(image, size, 0, decoded.pixels.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return fail(message);
    }
    std::string encoded(size, '\0');
    bool written = png_image_write_to_memory(&image, encoded.data(), &size, 0, decoded.pixels.data(), 0, nullptr) != 0;
    std::string message = image.message;
    png_image_free(&image);
    if (!written) return fail(message);
    encoded.resize(size);
    return encoded;
}

}  // namespace

// Unreadable paths are skipped with only the attempt line printed. Paths that fail to decode or
// encode print a warning, and the loop moves on to the next candidate.
std::string load_profile_icon(const std::vector<std::string>& candidates) {
    for (const auto& path : candidates) {
        println("Attempting to load profile icon from: " + path);
        if (!attributes_readable(path)) continue;
        println("Found profile icon at: " + path);
        auto decoded = decode_png(path);
        if (!decoded) {
            println("WARNING: Unable to open profile icon at " + path + ": " + decoded.error());
            continue;
        }
        auto png = encode_png(*decoded);
        if (!png) {
            println("WARNING: Unable to process profile icon: " + png.error());
            continue;
        }
        println("Successfully loaded profile icon");
        return base64_encode(*png);
    }
    println("WARNING: Could not load profile icon from any location, using fallback embedded icon");
    return std::string(builtin_profile_icon_base64);
}

}  // namespace tess
