#include "installation/pack_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "installation/manifest_reader.hpp"
#include "platform/file_system.hpp"
#include "platform/platform.hpp"
#include "utils/relative_path.hpp"
#include "utils/saturating.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view invalid_file_path = "Invalid file path";
constexpr std::string_view password_required = "Password required to decrypt file";
constexpr std::string_view entry_too_large = "Archive entry is larger than declared: ";
constexpr std::string_view not_enough_space = "Not enough free space to unpack the archive: ";

using ArchiveReader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

std::string reader_error(struct archive* reader) {
    const char* text = archive_error_string(reader);
    if (text != nullptr && *text != '\0') return text;
    int code = archive_errno(reader);
    return code != 0 ? os_error_text(code) : std::string("Unknown archive error");
}

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint64_t le64(const unsigned char* p) {
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// The ZIP reader cuts an entry name at its first NUL character, so such names would be
// written under their first part. The central directory is small: this scans it once and
// returns the visible first part of every name that holds a NUL. Anything unexpected gives an
// empty set and leaves the judgement of the archive to the ZIP reader.
std::set<std::string> names_cut_at_nul(const fs::path& archive) {
    std::set<std::string> cut;
    std::ifstream in(archive, std::ios::binary);
    if (!in) return cut;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 22) return cut;

    const std::streamoff tail_size = std::min<std::streamoff>(size, 22 + 0xFFFF);
    std::vector<unsigned char> tail(static_cast<std::size_t>(tail_size));
    in.seekg(size - tail_size);
    if (!in.read(reinterpret_cast<char*>(tail.data()), tail_size)) return cut;
    std::streamoff end_record = -1;
    for (std::streamoff i = tail_size - 22; i >= 0; --i) {
        if (le32(&tail[static_cast<std::size_t>(i)]) == 0x06054b50) {
            end_record = i;
            break;
        }
    }
    if (end_record < 0) return cut;
    const unsigned char* end = &tail[static_cast<std::size_t>(end_record)];
    std::uint64_t directory_size = le32(end + 12);
    std::uint64_t directory_offset = le32(end + 16);
    if (directory_offset == 0xFFFFFFFF || directory_size == 0xFFFFFFFF) {
        // ZIP64: the locator sits right before the end record.
        std::streamoff locator = end_record - 20;
        if (locator < 0 || le32(&tail[static_cast<std::size_t>(locator)]) != 0x07064b50) return cut;
        std::uint64_t record_offset = le64(&tail[static_cast<std::size_t>(locator) + 8]);
        unsigned char record[56];
        const auto archive_size = static_cast<std::uint64_t>(size);
        if (archive_size < sizeof record || record_offset > archive_size - sizeof record) return cut;
        in.seekg(static_cast<std::streamoff>(record_offset));
        if (!in.read(reinterpret_cast<char*>(record), sizeof record) || le32(record) != 0x06064b50) return cut;
        directory_size = le64(record + 40);
        directory_offset = le64(record + 48);
    }
    // Both values come from the archive: compared one at a time, so that no sum can wrap.
    if (directory_offset > static_cast<std::uint64_t>(size) ||
        directory_size > static_cast<std::uint64_t>(size) - directory_offset) {
        return cut;
    }

    std::vector<unsigned char> directory(static_cast<std::size_t>(directory_size));
    in.seekg(static_cast<std::streamoff>(directory_offset));
    if (!in.read(reinterpret_cast<char*>(directory.data()), static_cast<std::streamsize>(directory.size()))) return cut;
    for (std::size_t at = 0; at + 46 <= directory.size();) {
        const unsigned char* header = &directory[at];
        if (le32(header) != 0x02014b50) break;
        std::size_t name_length = le16(header + 28);
        std::size_t record_length = 46 + name_length + le16(header + 30) + le16(header + 32);
        if (at + record_length > directory.size()) break;
        std::string_view name(reinterpret_cast<const char*>(header + 46), name_length);
        auto nul = name.find('\0');
        if (nul != std::string_view::npos) cut.insert(std::string(name.substr(0, nul)));
        at += record_length;
    }
    return cut;
}

// Removes everything inside the pack directory except the archive itself, should it lie there.
Status empty_directory(const fs::path& directory, const fs::path& archive) {
    std::error_code ec;
    auto status = fs::symlink_status(directory, ec);
    if (ec || status.type() != fs::file_type::directory) return {};
    std::vector<fs::path> children;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        children.push_back(it->path());
    }
    if (ec) return fail(os_error_text(ec));
    for (const auto& child : children) {
        std::error_code same_ec;
        if (fs::equivalent(child, archive, same_ec)) continue;
        fs::remove_all(child, ec);
        if (ec) return fail(os_error_text(ec));
    }
    return {};
}

// Writes the entry's data to its file. The data may not run past the size that the archive
// declares for the entry: a deflate stream can expand a thousandfold, and the free space was
// checked against the declared sizes.
Status write_entry_data(struct archive* reader, const fs::path& target, std::string_view name,
                        std::uint64_t declared_size) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
    if (fs::is_directory(target, ec)) return fail(os_error_text(EISDIR));

    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return fail(os_error_text(errno));
    std::int64_t position = 0;
    for (;;) {
        const void* block = nullptr;
        std::size_t length = 0;
        la_int64_t offset = 0;
        int rc = archive_read_data_block(reader, &block, &length, &offset);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) return fail(reader_error(reader));
        if (offset < 0 || length > declared_size || static_cast<std::uint64_t>(offset) > declared_size - length) {
            return fail(std::string(entry_too_large) + std::string(name));
        }
        if (offset != position) {
            out.seekp(offset);
            position = offset;
        }
        out.write(static_cast<const char*>(block), static_cast<std::streamsize>(length));
        if (!out) return fail(os_error_text(errno));
        position += static_cast<std::int64_t>(length);
    }
    out.close();
    if (!out) return fail(os_error_text(errno));
    return {};
}

// The size an entry declares for its data, 0 when it declares none.
std::uint64_t declared_size_of(struct archive_entry* entry) {
    if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0) return 0;
    return static_cast<std::uint64_t>(archive_entry_size(entry));
}

// An open ZIP reader on its own descriptor of the archive.
class ZipReader {
public:
    static Result<std::unique_ptr<ZipReader>> open(const fs::path& archive) {
        auto descriptor = platform::open_read_descriptor(archive);
        if (!descriptor) return descriptor.failure();
        std::unique_ptr<ZipReader> zip(new ZipReader(*descriptor));
        if (!zip->reader_) return fail("Out of memory");
        archive_read_support_format_zip_seekable(zip->reader_.get());
        if (archive_read_open_fd(zip->reader_.get(), zip->descriptor_, pack_archive_block_size) != ARCHIVE_OK) {
            return fail(reader_error(zip->reader_.get()));
        }
        return zip;
    }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    // The reader never closes the descriptor; it is freed first.
    ~ZipReader() {
        reader_.reset();
        platform::close_descriptor(descriptor_);
    }

    struct archive* get() const {
        return reader_.get();
    }

private:
    explicit ZipReader(int descriptor) : descriptor_(descriptor), reader_(archive_read_new(), archive_read_free) {}

    int descriptor_;
    ArchiveReader reader_;
};

// The sum of the sizes that the file entries declare, read from the archive's headers alone.
Result<std::uint64_t> declared_total(const fs::path& archive) {
    auto zip = ZipReader::open(archive);
    if (!zip) return zip.failure();
    std::uint64_t total = 0;
    for (;;) {
        struct archive_entry* entry = nullptr;
        int rc = archive_read_next_header((*zip)->get(), &entry);
        if (rc == ARCHIVE_EOF) return total;
        if (rc < ARCHIVE_WARN) return fail(reader_error((*zip)->get()));
        if (archive_entry_filetype(entry) == AE_IFDIR) continue;
        const std::uint64_t size = declared_size_of(entry);
        total = add_saturating(total, size);
    }
}

// Refuses an archive whose entries declare more data than the destination's file system has
// room for. When the free space cannot be measured, the unpacking goes ahead.
Status check_free_space(const fs::path& archive, const fs::path& destination) {
    auto needed = declared_total(archive);
    if (!needed) return needed.failure();
    std::error_code ec;
    const fs::space_info space = fs::space(destination, ec);
    if (ec || *needed <= space.available) return {};
    return fail(std::string(not_enough_space) + std::to_string(*needed) + " bytes needed, " +
                std::to_string(space.available) + " bytes free");
}

Status unpack_entries(struct archive* reader, const fs::path& archive, const fs::path& destination) {
    const std::set<std::string> cut_names = names_cut_at_nul(archive);
    std::error_code ec;
    for (;;) {
        struct archive_entry* entry = nullptr;
        int rc = archive_read_next_header(reader, &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return fail(reader_error(reader));

        const char* raw_name = archive_entry_pathname_utf8(entry);
        if (raw_name == nullptr) raw_name = archive_entry_pathname(entry);
        if (raw_name == nullptr) return fail(std::string(invalid_file_path));
        std::string_view name(raw_name);
        if (cut_names.count(std::string(name)) > 0) return fail(std::string(invalid_file_path));
        auto relative = enclosed_entry_path(name);
        if (!relative) return fail(std::string(invalid_file_path));
        // A link would let later entries, or later copies out of the pack, write outside it.
        if (archive_entry_filetype(entry) == AE_IFLNK || archive_entry_hardlink(entry) != nullptr) {
            return fail(std::string(invalid_file_path));
        }

        const fs::path target = relative->empty() ? destination : destination / *relative;
        if (name.back() == '/' || archive_entry_filetype(entry) == AE_IFDIR) {
            fs::create_directories(target, ec);
            if (ec) return fail(os_error_text(ec));
            continue;
        }
        if (archive_entry_is_encrypted(entry)) return fail(std::string(password_required));
        if (relative->empty()) return fail(std::string(invalid_file_path));
        if (auto written = write_entry_data(reader, target, name, declared_size_of(entry)); !written) return written;
    }
    return {};
}

Status unpack(const fs::path& archive, const fs::path& destination) {
    // Entry names are UTF-8 (or CP437, which the reader converts); read them as UTF-8 text.
    platform::Utf8ThreadLocale utf8_names;
    auto zip = ZipReader::open(archive);
    if (!zip) return zip.failure();

    if (auto emptied = empty_directory(destination, archive); !emptied) return emptied;
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return fail(os_error_text(ec));
    if (auto room = check_free_space(archive, destination); !room) return room;

    auto unpacked = unpack_entries((*zip)->get(), archive, destination);
    // Everything in the pack directory came from this archive: a failed unpacking leaves
    // none of it behind, least of all the file that filled the disk.
    if (!unpacked) (void)empty_directory(destination, archive);
    return unpacked;
}

}  // namespace

std::optional<fs::path> enclosed_entry_path(std::string_view name) {
    auto parts = enclosed_relative_parts(name);
    if (!parts) return std::nullopt;
    fs::path relative;
    for (const auto& part : *parts) relative /= fs::path(std::u8string(part.begin(), part.end()));
    return relative;
}

Result<ModrinthManifest> read_modpack_archive(const fs::path& archive, const fs::path& destination) {
    if (auto unpacked = unpack(archive, destination); !unpacked) return unpacked.failure();

    fs::path manifest_path = destination / "modrinth.index.json";
    if (!attributes_readable(manifest_path)) {
        manifest_path = destination / "index.json";
        if (!attributes_readable(manifest_path)) return fail("Manifest file not found");
    }
    auto text = read_text_file(manifest_path);
    if (!text) return text.failure();
    return parse_manifest(*text);
}

}  // namespace tess
