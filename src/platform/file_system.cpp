#include "platform/file_system.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/platform.hpp"
#include "utils/path_text.hpp"

namespace tess {

bool attributes_readable(const std::filesystem::path& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    return !ec && status.type() != std::filesystem::file_type::not_found;
}

std::string os_error_text(int errno_value) {
    return std::string(std::strerror(errno_value)) + " (os error " + std::to_string(errno_value) + ")";
}

std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
        return os_error_text(ec.value());
    }
    return ec.message();
}

Result<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(os_error_text(errno));
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return fail(os_error_text(EISDIR));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(os_error_text(errno));
    return content;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto content = read_file(path);
    if (!content) return content;
    if (!is_valid_utf8(*content)) return fail("stream did not contain valid UTF-8");
    return content;
}

Status write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return fail(os_error_text(errno));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) return fail(os_error_text(errno));
    return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view content) {
    std::random_device random;
    auto temp = path;
    temp += ".tmp-" + std::to_string(random());
    if (auto written = write_file(temp, content); !written) return written;
    platform::sync_file_to_disk(temp);
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return fail(os_error_text(ec));
    }
    return {};
}

}  // namespace tess
