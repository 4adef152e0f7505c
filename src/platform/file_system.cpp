/*
 * Reads and writes whole files, turning system errors into texts that carry the errno value.
 * write_file_atomically writes to a randomly named sibling and renames it over the target.
 * replace_file_content keeps the target's resolved path, permissions and other hard links: it
 * writes a sibling ending in ".tmp" with the same permissions and renames it over the file, unless
 * the file has more than one link, in which case it rewrites the file in place with the old
 * content saved in that sibling until the write succeeds.
 */
#include "platform/file_system.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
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
    // With glibc, errno 2 gives "No such file or directory (os error 2)".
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
    // Opening an ifstream on a directory can succeed, so a directory is refused here before any
    // reading.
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
    // The random suffix keeps two writers to the same path from sharing one temporary file.
    temp += ".tmp-" + std::to_string(random());
    if (auto written = write_file(temp, content); !written) return written;
    platform::sync_file_to_disk(temp);
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        // A failed rename leaves the target as it was; only the temporary is removed.
        std::filesystem::remove(temp, ec);
        return fail(os_error_text(ec));
    }
    return {};
}

namespace {

namespace fs = std::filesystem;

// Writes `content` to a new file at `temp` (a leftover there is removed first) with `permissions`,
// and asks for it to be put on disk. A failure removes what was written.
Status write_temporary(const fs::path& temp, std::string_view content, fs::perms permissions) {
    std::error_code ec;
    fs::remove(temp, ec);
    if (ec) return fail(os_error_text(ec));
    auto written = platform::create_owner_only_file(temp, content);
    if (written) {
        // Replaces the permissions the file was created with by those of the file it stands in
        // for.
        fs::permissions(temp, permissions, fs::perm_options::replace, ec);
        if (ec) written = fail(os_error_text(ec));
    }
    if (!written) {
        fs::remove(temp, ec);
        return written;
    }
    platform::sync_file_to_disk(temp);
    return {};
}

// Rewrites the target itself, with its old content saved in `temp` until the write succeeded.
Status write_in_place(const fs::path& target, const fs::path& temp, std::string_view content, fs::perms permissions) {
    auto old_content = read_file(target);
    if (!old_content) return old_content.failure();
    if (auto saved = write_temporary(temp, *old_content, permissions); !saved) return saved;
    std::error_code ec;
    auto written = write_file(target, content);
    if (written) {
        platform::sync_file_to_disk(target);
        fs::remove(temp, ec);
        return {};
    }
    // Half a file is worse than the old one. Should even that fail, the copy stays.
    if (write_file(target, *old_content)) fs::remove(temp, ec);
    return written;
}

}  // namespace

Status replace_file_content(const fs::path& path, std::string_view content) {
    std::error_code ec;
    // Resolving links first makes the rename below replace the file a symlink points to, not the
    // link itself.
    const fs::path target = fs::canonical(path, ec);
    if (ec) return fail(os_error_text(ec));
    const fs::file_status status = fs::status(target, ec);
    if (ec) return fail(os_error_text(ec));
    // A rename would replace even a read-only file in a writable directory, so a file its owner
    // cannot write is refused here with EACCES.
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) return fail(os_error_text(EACCES));
    const auto links = fs::hard_link_count(target, ec);
    if (ec) return fail(os_error_text(ec));

    fs::path temp = target;
    temp += ".tmp";
    // Renaming over a file that has other hard links would leave those links on the old content,
    // so the file is rewritten in place instead.
    if (links > 1) return write_in_place(target, temp, content, status.permissions());
    if (auto written = write_temporary(temp, content, status.permissions()); !written) return written;
    fs::rename(temp, target, ec);
    if (ec) {
        // The text is taken before remove() overwrites ec.
        const std::string reason = os_error_text(ec);
        fs::remove(temp, ec);
        return fail(reason);
    }
    return {};
}

}  // namespace tess
