/*
 * Wraps an unbuffered std::ofstream for downloads. create opens the file in binary truncate mode,
 * write passes each chunk straight through, and close does nothing when the file is already
 * closed.
 */
#include "net/chunk_file.hpp"

#include <cerrno>

#include "platform/file_system.hpp"

namespace tess::net {

Status ChunkFile::create(const std::filesystem::path& path) {
    // Turning off the stream's buffer before open makes each write go to the system at once.
    out_.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    out_.open(path, std::ios::binary | std::ios::trunc);
    // errno is cleared beforehand so a stale value is not reported; when the stream sets none, EIO
    // is reported instead.
    if (!out_.is_open()) return fail(os_error_text(errno != 0 ? errno : EIO));
    return {};
}

Status ChunkFile::write(std::string_view chunk) {
    errno = 0;
    out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out_) return fail(os_error_text(errno != 0 ? errno : EIO));
    return {};
}

void ChunkFile::close() {
    if (out_.is_open()) out_.close();
}

}  // namespace tess::net
