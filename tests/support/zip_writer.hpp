// A small ZIP writer for tests and benchmarks: builds pack archives on the fly with stored,
// deflate, bzip2 and zstd entries, directory entries, symbolic links, entries flagged as
// encrypted and names of any bytes (including "../x.txt" or an embedded NUL).
//
//   ZipWriter zip(dir / "pack.mrpack");
//   zip.add_file("modrinth.index.json", manifest_text);
//   zip.add_file("overrides/mods/a.jar", bytes, ZipMethod::zstd);
//   zip.add_directory("overrides/config/");
//   zip.finish();
//
// Entries are written to the file as they are added (only the central directory is kept in
// memory), so archives of hundreds of megabytes can be generated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess::testing {

enum class ZipMethod : std::uint16_t {
    stored = 0,
    deflate = 8,
    bzip2 = 12,
    zstd = 93,
};

struct ZipEntry {
    std::string name;  // any bytes; a directory entry's name should end with "/"
    std::string data;
    ZipMethod method = ZipMethod::deflate;
    // Unix file mode (type and permission bits) put in the external attributes, as the Info-ZIP
    // Unix tools do. Absent: the entry carries MS-DOS attributes only.
    std::optional<std::uint32_t> unix_mode;
    // Sets the "encrypted" flag. The data is written unchanged behind a 12-byte header of
    // filler, as a traditional PKWARE-encrypted entry would look to a reader without password.
    bool encrypted = false;
    bool directory = false;  // sets the MS-DOS directory attribute
    // The uncompressed size written into the headers in place of the data's own, as a lying
    // archive would declare it; above 4 GiB it goes into a ZIP64 extra field.
    std::optional<std::uint64_t> declared_size;
};

class ZipWriter {
public:
    explicit ZipWriter(const std::filesystem::path& path);
    ~ZipWriter();  // finishes the archive when finish() was not called
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void add(const ZipEntry& entry);
    void add_file(std::string name, std::string_view data, ZipMethod method = ZipMethod::deflate);
    void add_directory(std::string name);  // a "/" is appended when missing
    void add_symlink(std::string name, std::string_view target);
    void add_encrypted(std::string name, std::string_view data);

    // Writes the central directory and the end record and closes the file. Throws
    // std::runtime_error when the file cannot be written.
    void finish();

private:
    struct CentralRecord {
        std::string name;
        std::uint16_t version_made_by;
        std::uint16_t version_needed;
        std::uint16_t flags;
        std::uint16_t method;
        std::uint32_t crc;
        std::uint32_t compressed_size;
        std::uint32_t size;
        std::uint32_t external_attributes;
        std::uint32_t offset;
        std::string extra;
    };

    std::ofstream out_;
    std::uint64_t written_ = 0;
    std::vector<CentralRecord> central_;
    bool finished_ = false;
};

// Compresses data with one of the methods, as the entry's data would be stored.
std::string zip_compress(ZipMethod method, std::string_view data);

// Writes a whole archive in one call.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

}  // namespace tess::testing
