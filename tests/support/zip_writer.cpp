/*
 * Builds ZIP archives in a single pass. Each add() compresses an entry, writes its local header
 * and body straight to the file, and keeps a central-directory record holding the entry's offset.
 * finish() then appends the central directory and the end record. Offsets come from written_, the
 * byte count so far, so all output must go through add() and finish(). Entries can be stored or
 * compressed with deflate, bzip2 or zstd, and can carry a Unix mode, a declared size unlike the
 * data, or an encrypted flag. Sizes and offsets above 32 bits are refused, except a declared size,
 * which gets a ZIP64 extra field.
 */
#include "support/zip_writer.hpp"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <limits>
#include <stdexcept>

namespace tess::testing {
namespace {

constexpr std::uint16_t flag_encrypted = 0x0001;
constexpr std::uint16_t flag_utf8_names = 0x0800;
// The upper byte of "version made by" names the host system; 3 means Unix, which tells readers the
// high half of the external attributes holds a Unix mode.
constexpr std::uint16_t made_by_unix = 3 << 8;
constexpr std::uint32_t dos_directory_attribute = 0x10;
// DOS date 1980-01-01, time 00:00.
constexpr std::uint16_t dos_time = 0;
constexpr std::uint16_t dos_date = (0 << 9) | (1 << 5) | 1;

// Little-endian, as every ZIP field is: put16(out, 0x1234) appends 0x34 and then 0x12.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Every 32-bit size and offset field passes through here, so an oversized entry, offset or
// directory fails with a message instead of wrapping.
std::uint32_t to32(std::uint64_t v, const char* what) {
    if (v > std::numeric_limits<std::uint32_t>::max()) {
        throw std::runtime_error(std::string("zip writer: ") + what + " needs ZIP64, which is not supported");
    }
    return static_cast<std::uint32_t>(v);
}

std::string deflate_raw(std::string_view data) {
    z_stream z{};
    // Window bits -15 give raw deflate with no zlib header or checksum, which is the form ZIP's
    // deflate method stores.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zip writer: deflateInit2 failed");
    }
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("zip writer: deflate failed");
    return out;
}

std::string bzip2_compress(std::string_view data) {
    // Sizes the output at the input plus 1% plus 600 bytes. The size is passed by pointer and
    // comes back as the compressed length.
    unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    std::string out(size, '\0');
    // Block size 9, verbosity 0 and work factor 0, which selects the library default.
    int rc = BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                      static_cast<unsigned int>(data.size()), 9, 0, 0);
    if (rc != BZ_OK) throw std::runtime_error("zip writer: bzip2 compression failed");
    out.resize(size);
    return out;
}

std::string zstd_compress(std::string_view data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(size)) throw std::runtime_error(std::string("zip writer: zstd: ") + ZSTD_getErrorName(size));
    out.resize(size);
    return out;
}

std::uint16_t version_needed_for(ZipMethod method) {
    switch (method) {
        case ZipMethod::bzip2: return 46;
        case ZipMethod::zstd: return 63;
        default: return 20;
    }
}

}  // namespace

std::string zip_compress(ZipMethod method, std::string_view data) {
    switch (method) {
        case ZipMethod::stored: return std::string(data);
        case ZipMethod::deflate: return deflate_raw(data);
        case ZipMethod::bzip2: return bzip2_compress(data);
        case ZipMethod::zstd: return zstd_compress(data);
    }
    throw std::runtime_error("zip writer: unknown method");
}

ZipWriter::ZipWriter(const std::filesystem::path& path) : out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("zip writer: cannot create " + path.string());
}

ZipWriter::~ZipWriter() {
    // Errors from finish() are swallowed here because a destructor must not throw; call finish()
    // directly to see them.
    if (!finished_) {
        try {
            finish();
        } catch (...) {}
    }
}

void ZipWriter::add(const ZipEntry& entry) {
    if (finished_) throw std::runtime_error("zip writer: archive already finished");
    // Directories are always stored, whatever method the entry names.
    ZipMethod method = entry.directory ? ZipMethod::stored : entry.method;
    std::string body = zip_compress(method, entry.data);
    std::uint16_t flags = flag_utf8_names;
    if (entry.encrypted) {
        flags |= flag_encrypted;
        // Sets the encrypted flag and adds 12 leading bytes where an encryption header would go.
        // The data after them is left as compressed, and the CRC still covers the plain data.
        body.insert(0, std::string(12, '\x5A'));
    }

    CentralRecord record;
    record.name = entry.name;
    // Only entries with a Unix mode are marked as made on Unix.
    record.version_made_by = static_cast<std::uint16_t>((entry.unix_mode ? made_by_unix : 0) | 63);
    record.version_needed = version_needed_for(method);
    record.flags = flags;
    record.method = static_cast<std::uint16_t>(method);
    record.crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
    // A declared size overrides the real one in the headers, so an entry can claim more or fewer
    // bytes than it holds.
    const std::uint64_t size = entry.declared_size.value_or(entry.data.size());
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        // ZIP64 extended information: both sizes, since both header fields say 0xFFFFFFFF.
        record.compressed_size = record.size = 0xFFFFFFFF;
        put16(record.extra, 0x0001);
        put16(record.extra, 16);
        put64(record.extra, size);
        put64(record.extra, body.size());
    } else {
        record.compressed_size = to32(body.size(), "entry size");
        record.size = static_cast<std::uint32_t>(size);
    }
    record.external_attributes =
        (entry.unix_mode ? (*entry.unix_mode << 16) : 0) | (entry.directory ? dos_directory_attribute : 0);
    // The local header begins where everything written so far ends.
    record.offset = to32(written_, "archive size");

    std::string header;
    put32(header, 0x04034b50);
    put16(header, record.version_needed);
    put16(header, record.flags);
    put16(header, record.method);
    put16(header, dos_time);
    put16(header, dos_date);
    put32(header, record.crc);
    put32(header, record.compressed_size);
    put32(header, record.size);
    put16(header, static_cast<std::uint16_t>(to32(record.name.size(), "name")));
    put16(header, static_cast<std::uint16_t>(record.extra.size()));
    header += record.name;
    header += record.extra;

    out_.write(header.data(), static_cast<std::streamsize>(header.size()));
    out_.write(body.data(), static_cast<std::streamsize>(body.size()));
    if (!out_) throw std::runtime_error("zip writer: write failed");
    // Advanced only after a successful write, so the next entry's offset matches the file.
    written_ += header.size() + body.size();
    central_.push_back(std::move(record));
}

void ZipWriter::add_file(std::string name, std::string_view data, ZipMethod method) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.data = std::string(data);
    entry.method = method;
    add(entry);
}

void ZipWriter::add_directory(std::string name) {
    ZipEntry entry;
    // ZIP marks directories by a trailing slash, so one is appended when missing.
    if (name.empty() || name.back() != '/') name += '/';
    entry.name = std::move(name);
    entry.directory = true;
    entry.unix_mode = 040755;
    add(entry);
}

void ZipWriter::add_symlink(std::string name, std::string_view target) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.data = std::string(target);
    entry.method = ZipMethod::stored;
    // The link target is the entry's stored data. Mode 0120777 (S_IFLNK with all permission bits)
    // marks the entry as a link for Unix extractors.
    entry.unix_mode = 0120777;
    add(entry);
}

void ZipWriter::add_encrypted(std::string name, std::string_view data) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.data = std::string(data);
    entry.method = ZipMethod::stored;
    entry.encrypted = true;
    add(entry);
}

void ZipWriter::finish() {
    if (finished_) return;
    // Set before writing, so the destructor does not retry a finish() that failed.
    finished_ = true;
    std::string directory;
    for (const auto& r : central_) {
        put32(directory, 0x02014b50);
        put16(directory, r.version_made_by);
        put16(directory, r.version_needed);
        put16(directory, r.flags);
        put16(directory, r.method);
        put16(directory, dos_time);
        put16(directory, dos_date);
        put32(directory, r.crc);
        put32(directory, r.compressed_size);
        put32(directory, r.size);
        put16(directory, static_cast<std::uint16_t>(r.name.size()));
        put16(directory, static_cast<std::uint16_t>(r.extra.size()));
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk number
        put16(directory, 0);  // internal attributes
        put32(directory, r.external_attributes);
        put32(directory, r.offset);
        directory += r.name;
        directory += r.extra;
    }
    // The end record holds 16-bit entry counts, so an archive with more than 65535 entries is
    // refused before the directory is written.
    if (central_.size() > 0xFFFF) throw std::runtime_error("zip writer: too many entries without ZIP64");
    std::string end;
    put32(end, 0x06054b50);
    // This disk's number and the directory's disk number are both 0.
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint16_t>(central_.size()));
    put16(end, static_cast<std::uint16_t>(central_.size()));
    put32(end, to32(directory.size(), "central directory"));
    // The directory starts at written_, right after the last entry's body.
    put32(end, to32(written_, "archive size"));
    put16(end, 0);
    out_.write(directory.data(), static_cast<std::streamsize>(directory.size()));
    out_.write(end.data(), static_cast<std::streamsize>(end.size()));
    // Closing flushes the stream, so the check after it also catches a failed flush.
    out_.close();
    if (!out_) throw std::runtime_error("zip writer: write failed");
}

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    ZipWriter zip(path);
    for (const auto& e : entries) zip.add(e);
    zip.finish();
}

}  // namespace tess::testing
