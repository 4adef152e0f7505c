/*
 * Tests read_modpack_archive, which unpacks a .mrpack ZIP into a pack directory and returns the
 * parsed manifest, and enclosed_entry_path, which normalises an entry name or refuses it. Archives
 * are built with ZipWriter. The tests cover every compression method, the choice between
 * modrinth.index.json and index.json, and emptying the pack directory of earlier content. They
 * also cover refusal of escaping names, links, encrypted entries, oversized declarations and
 * entries that expand past their declared size, plus ZIP and manifest errors. Several failing
 * cases check that the pack directory ends up empty, while an archive that cannot be opened leaves
 * earlier content in place.
 */
#include "installation/pack_archive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using tess::testing::read_text;
using tess::testing::TempDir;
using tess::testing::write_text;
using tess::testing::ZipMethod;
using tess::testing::ZipWriter;

// A small valid manifest in camelCase with one file entry. Tests read its version_id, name or sha1
// back to confirm it was the manifest parsed.
constexpr const char* minimal_manifest = R"({
  "formatVersion": 1,
  "game": "minecraft",
  "versionId": "1.0.2",
  "name": "Tessarine",
  "files": [
    {"path": "mods/a.jar", "hashes": {"sha1": "aa", "sha512": "bb"}, "downloads": ["https://cdn.example/a.jar"], "fileSize": 10}
  ],
  "dependencies": {"minecraft": "1.20.1", "fabric-loader": "0.15.11"}
})";

// Some bytes that do not compress to nothing, so that every method has real work to do.
std::string sample_bytes(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    // Each byte is one of the seven letters a to g, taken from bits 16 and up of a linear
    // congruential state that starts from seed, so different seeds give different content.
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>((x >> 16) % 7 + 'a');
    }
    return out;
}

class PackArchive : public ::testing::Test {
protected:
    fs::path archive() const { return temp_ / "pack.mrpack"; }
    fs::path pack() const { return temp_ / "instance" / ".pack"; }
    void write_zip_with(const std::vector<std::pair<std::string, std::string>>& entries) const {
        // Creates the archive anew at the same path, so the previous archive is replaced. The
        // writer is destroyed before this returns, and the tests read the archive only after that.
        ZipWriter zip(archive());
        for (const auto& [name, data] : entries) zip.add_file(name, data);
    }
    TempDir temp_;
};

// One archive covers stored, deflate, bzip2 and zstd entries, directory entries with and without a
// trailing slash, a name whose inner .. stays inside, and an empty file. The manifest entry itself
// is also written into the pack directory.
TEST_F(PackArchive, UnpacksEveryMethodDirectoriesAndInnerDotDot) {
    const std::string stored = sample_bytes(3000, 1), deflated = sample_bytes(70000, 2),
                      bzipped = sample_bytes(50000, 3), zstd = sample_bytes(90000, 4);
    {
        ZipWriter zip(archive());
        zip.add_file("modrinth.index.json", minimal_manifest, ZipMethod::deflate);
        zip.add_directory("overrides/");
        zip.add_directory("overrides/config/empty");
        zip.add_file("overrides/stored.txt", stored, ZipMethod::stored);
        zip.add_file("overrides/mods/deflate.jar", deflated, ZipMethod::deflate);
        zip.add_file("client-overrides/deep/er/bzip2.bin", bzipped, ZipMethod::bzip2);
        zip.add_file("overrides/zstd.bin", zstd, ZipMethod::zstd);
        // a/../inside.txt resolves to overrides/inside.txt and is accepted, because it never
        // leaves the pack directory.
        zip.add_file("overrides/a/../inside.txt", "inside", ZipMethod::stored);
        zip.add_file("overrides/empty.txt", "", ZipMethod::deflate);
        zip.finish();
    }

    auto manifest = tess::read_modpack_archive(archive(), pack());
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version_id, "1.0.2");
    ASSERT_EQ(manifest->files.size(), 1u);
    EXPECT_EQ(manifest->files[0].hashes.sha1, "aa");

    EXPECT_EQ(read_text(pack() / "overrides/stored.txt"), stored);
    EXPECT_EQ(read_text(pack() / "overrides/mods/deflate.jar"), deflated);
    EXPECT_EQ(read_text(pack() / "client-overrides/deep/er/bzip2.bin"), bzipped);
    EXPECT_EQ(read_text(pack() / "overrides/zstd.bin"), zstd);
    EXPECT_EQ(read_text(pack() / "overrides/inside.txt"), "inside");
    EXPECT_TRUE(fs::is_regular_file(pack() / "overrides/empty.txt"));
    EXPECT_TRUE(fs::is_directory(pack() / "overrides/config/empty"));
    EXPECT_EQ(read_text(pack() / "modrinth.index.json"), minimal_manifest);
}

TEST_F(PackArchive, ReadsIndexJsonWhenModrinthIndexIsAbsentAndPrefersModrinthIndex) {
    write_zip_with({{"index.json", minimal_manifest}});
    auto only_index = tess::read_modpack_archive(archive(), pack());
    ASSERT_TRUE(only_index) << only_index.error();
    EXPECT_EQ(only_index->name, "Tessarine");

    std::string other = minimal_manifest;
    // 11 is the length of "Tessarine" with its quotes, so only the name value changes.
    other.replace(other.find("\"Tessarine\""), 11, "\"Other\"");
    // With both files present, modrinth.index.json wins even though index.json is added first.
    write_zip_with({{"index.json", other}, {"modrinth.index.json", minimal_manifest}});
    auto both = tess::read_modpack_archive(archive(), pack());
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(both->name, "Tessarine");
}

TEST_F(PackArchive, EmptiesThePackDirectoryOfTheEarlierArchive) {
    // A mod that the newer pack version dropped must not come back from the old overrides.
    write_text(pack() / "overrides/mods/removed-mod.jar", "old");
    // Earlier files outside overrides are removed too.
    write_text(pack() / "stale.txt", "old");
    write_zip_with({{"modrinth.index.json", minimal_manifest}, {"overrides/mods/kept.jar", "new"}});

    auto manifest = tess::read_modpack_archive(archive(), pack());
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_FALSE(fs::exists(pack() / "overrides/mods/removed-mod.jar"));
    EXPECT_FALSE(fs::exists(pack() / "stale.txt"));
    EXPECT_EQ(read_text(pack() / "overrides/mods/kept.jar"), "new");
}

// The archive sits inside the directory that is emptied before unpacking, yet it must still exist
// afterwards.
TEST_F(PackArchive, KeepsAnArchiveThatLiesInsideThePackDirectory) {
    fs::create_directories(pack());
    const fs::path inside = pack() / "pack.mrpack";
    {
        ZipWriter inner(inside);
        inner.add_file("modrinth.index.json", minimal_manifest);
    }
    auto manifest = tess::read_modpack_archive(inside, pack());
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_TRUE(fs::exists(inside));
}

struct UnsafeName {
    const char* label;
    std::string name;
};

void PrintTo(const UnsafeName& c, std::ostream* os) { *os << c.label; }

class UnsafeEntryName : public ::testing::TestWithParam<UnsafeName> {};

TEST_P(UnsafeEntryName, StopsWithInvalidFilePathAndWritesNothingOutside) {
    TempDir temp;
    // Placed several levels deep so that names climbing out still land inside temp, where the loop
    // below searches for them.
    const fs::path pack = temp / "game/instances/tessarine/.pack";
    const fs::path archive = temp / "pack.mrpack";
    {
        ZipWriter zip(archive);
        zip.add_file("modrinth.index.json", minimal_manifest);
        zip.add_file("overrides/first.txt", "first");
        zip.add_file(GetParam().name, "escaped");
        zip.add_file("overrides/after.txt", "after");
    }
    auto result = tess::read_modpack_archive(archive, pack);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Invalid file path");
    // The unpacking stops at the bad entry and removes what it had written before it.
    EXPECT_TRUE(fs::is_directory(pack));
    EXPECT_TRUE(fs::is_empty(pack));
    // A regular file anywhere under temp whose content equals escaped would mean the bad entry was
    // written somewhere.
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
        if (entry.is_regular_file()) {
            EXPECT_NE(read_text(entry.path()), "escaped") << entry.path();
        }
    }
}

// Covers .. at the start or after a descent, backslash separators, absolute and drive paths at the
// start or further inside, a colon stream suffix, and a bare .., all expecting the same message.
// The nul name is built with an explicit length of 27, so the NUL and the text after it stay in
// the string.
INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeEntryName,
    ::testing::Values(UnsafeName{"parent", "../x.txt"}, UnsafeName{"climbs_after_descending", "overrides/../../x.txt"},
                      UnsafeName{"backslash_parent", "..\\x.txt"}, UnsafeName{"absolute", "/tmp/x.txt"},
                      UnsafeName{"backslash_absolute", "\\x.txt"}, UnsafeName{"drive", "C:/x.txt"},
                      UnsafeName{"drive_relative", "c:x.txt"}, UnsafeName{"drive_inside", "overrides/D:/evil.txt"},
                      UnsafeName{"drive_inside_relative", "overrides/D:evil.txt"},
                      UnsafeName{"drive_dropped_by_dotdot", "overrides/D:/../x.txt"},
                      UnsafeName{"stream", "overrides/options.txt:hidden"},
                      UnsafeName{"nul", std::string("overrides/x\0/../../../x.txt", 27)},
                      UnsafeName{"only_dots", ".."}),
    [](const auto& info) { return std::string(info.param.label); });

// Returns the normalised relative path, or nothing when the name is refused. . segments and
// repeated slashes vanish and backslashes become separators. A name that resolves to nothing gives
// an empty path rather than a refusal, while a colon anywhere or an empty name is refused.
TEST(EnclosedEntryPath, KeepsInsideNamesAndNormalisesThem) {
    EXPECT_EQ(tess::enclosed_entry_path("a/../b.txt"), fs::path("b.txt"));
    EXPECT_EQ(tess::enclosed_entry_path("./a//b/./c.txt"), fs::path("a/b/c.txt"));
    EXPECT_EQ(tess::enclosed_entry_path("overrides\\mods\\x.jar"), fs::path("overrides/mods/x.jar"));
    EXPECT_EQ(tess::enclosed_entry_path("a/.."), fs::path());
    EXPECT_FALSE(tess::enclosed_entry_path("mods/x:y.jar"));
    EXPECT_FALSE(tess::enclosed_entry_path(""));
}

// A link entry pointing outside, followed by a file under the link's name, must fail. No link may
// appear in the pack, and nothing may be written to the outside folder.
TEST_F(PackArchive, RefusesLinkEntriesWithoutCreatingThem) {
    fs::create_directories(temp_ / "outside");
    {
        ZipWriter zip(archive());
        zip.add_file("modrinth.index.json", minimal_manifest);
        zip.add_symlink("overrides/mods", (temp_ / "outside").string());
        zip.add_file("overrides/mods/evil.jar", "escaped");
    }
    auto result = tess::read_modpack_archive(archive(), pack());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Invalid file path");
    EXPECT_FALSE(fs::is_symlink(pack() / "overrides/mods"));
    EXPECT_FALSE(fs::exists(temp_ / "outside/evil.jar"));
}

TEST_F(PackArchive, RefusesEncryptedEntries) {
    {
        ZipWriter zip(archive());
        zip.add_file("modrinth.index.json", minimal_manifest);
        zip.add_encrypted("overrides/secret.txt", "secret");
    }
    auto result = tess::read_modpack_archive(archive(), pack());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Password required to decrypt file");
}

TEST_F(PackArchive, NamesFilesExactlyAsTheArchiveDoes) {
    // UTF-8 bytes, a space, brackets and an apostrophe, all of which must survive without
    // replacement or escaping.
    const std::string name = "overrides/config/caf\xC3\xA9 \xE7\x8E\x89 [x] it's.json";
    write_zip_with({{"modrinth.index.json", minimal_manifest}, {name, "{}"}});
    auto result = tess::read_modpack_archive(archive(), pack());
    ASSERT_TRUE(result) << result.error();
    // Building the path from a u8string makes std::filesystem read the bytes as UTF-8 on every
    // platform.
    EXPECT_EQ(read_text(pack() / fs::path(std::u8string(name.begin(), name.end()))), "{}");
}

TEST_F(PackArchive, ReportsMissingAndBrokenManifests) {
    // Only a manifest at the archive root counts, so sub/modrinth.index.json is not found.
    write_zip_with({{"overrides/x.txt", "x"}, {"sub/modrinth.index.json", minimal_manifest}});
    auto missing = tess::read_modpack_archive(archive(), pack());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Manifest file not found");

    write_zip_with({{"modrinth.index.json", "{\"formatVersion\": 1} x"}});
    auto trailing = tess::read_modpack_archive(archive(), pack());
    ASSERT_FALSE(trailing);
    EXPECT_NE(trailing.error().find("trailing characters"), std::string::npos) << trailing.error();

    write_zip_with({{"modrinth.index.json", "{\"formatVersion\": 1, \"game\": \"minecraft\"}"}});
    auto incomplete = tess::read_modpack_archive(archive(), pack());
    ASSERT_FALSE(incomplete);
    // formatVersion and game are present. Of the several fields still missing, version_id is the
    // one named.
    EXPECT_EQ(incomplete.error(), "missing field `version_id`");
}

TEST_F(PackArchive, ReportsTheZipReadersErrorForAnythingButAZipArchive) {
    // The pack directory holds earlier content, which a failed open must not remove.
    write_text(pack() / "overrides/keep.txt", "earlier");
    write_text(archive(), "this is not a zip archive at all, just some text");
    auto result = tess::read_modpack_archive(archive(), pack());
    ASSERT_FALSE(result);
    // Only requires some error other than the missing-manifest one; its wording comes from the ZIP
    // reader.
    EXPECT_FALSE(result.error().empty());
    EXPECT_NE(result.error(), "Manifest file not found");
    // Nothing was unpacked, so nothing was removed either.
    EXPECT_EQ(read_text(pack() / "overrides/keep.txt"), "earlier");

    // A path that does not exist also fails.
    auto absent = tess::read_modpack_archive(temp_ / "absent.mrpack", pack());
    ASSERT_FALSE(absent);
}

TEST_F(PackArchive, FailsWithTheSystemErrorWhenTheDestinationIsAFile) {
    write_zip_with({{"modrinth.index.json", minimal_manifest}});
    // A regular file at the pack path makes creating the directory fail, and the message carries
    // the system's os error text.
    write_text(pack(), "a file where the pack directory belongs");
    auto result = tess::read_modpack_archive(archive(), pack());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("os error"), std::string::npos) << result.error();
}

// A ZIP64 end record whose central directory offset and size add up past 2^64, so that a sum
// of the two wraps around to a small number inside the file.
TEST_F(PackArchive, AZip64EndRecordWhoseFieldsOverflowIsAnErrorNotACrash) {
    write_zip_with({{"modrinth.index.json", minimal_manifest}});
    std::string bytes = read_text(archive());
    // Finds the last end of central directory signature, where the ZIP64 record and locator are
    // inserted.
    const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    auto put = [](std::string& out, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string zip64;
    put(zip64, 0x06064b50, 4);                           // ZIP64 end of central directory record
    put(zip64, 44, 8);                                   // size of the rest of the record
    put(zip64, 45, 2);                                   // version made by
    put(zip64, 45, 2);                                   // version needed
    put(zip64, 0, 4);                                    // this disk
    put(zip64, 0, 4);                                    // disk of the central directory
    put(zip64, 1, 8);                                    // entries on this disk
    put(zip64, 1, 8);                                    // entries
    put(zip64, (1ull << 63) + 100, 8);                   // central directory size
    put(zip64, 1ull << 63, 8);                           // central directory offset
    put(zip64, 0x07064b50, 4);                           // ZIP64 end of central directory locator
    put(zip64, 0, 4);                                    // disk of the record
    put(zip64, end, 8);                                  // offset of the record
    put(zip64, 1, 4);                                    // disks
    // Offset 12 of the end record holds the 4-byte directory size and then the 4-byte offset;
    // all-ones values there send a reader to the ZIP64 record.
    bytes.replace(end + 12, 8, std::string(8, '\xFF'));  // size and offset: see ZIP64
    // Inserting at end puts the ZIP64 record exactly at the offset the locator gives. Its size of
    // 2^63 + 100 plus its offset of 2^63 sum to 2^64 + 100, which wraps to 100.
    bytes.insert(end, zip64);
    write_text(archive(), bytes);

    // Starts as a failure, so the variable holds a value before the guarded call assigns it.
    tess::Result<tess::ModrinthManifest> result = tess::fail("not run");
    EXPECT_NO_THROW(result = tess::read_modpack_archive(archive(), pack()));
    // Either outcome passes; an error only has to carry a message.
    if (!result) {
        EXPECT_FALSE(result.error().empty());
    }
}

TEST_F(PackArchive, EntriesDeclaringMoreThanTheFreeSpaceAreRefusedBeforeAnythingIsWritten) {
    write_text(pack() / "stale.txt", "from the earlier archive");
    {
        ZipWriter zip(archive());
        zip.add_file("modrinth.index.json", minimal_manifest);
        tess::testing::ZipEntry huge;
        huge.name = "overrides/huge.bin";
        huge.data = "small";
        huge.method = ZipMethod::stored;
        huge.declared_size = 1ull << 60;  // an exbibyte: no disk has room for it
        zip.add(huge);
    }
    auto result = tess::read_modpack_archive(archive(), pack());
    ASSERT_FALSE(result);
    // 1ull << 60 is 1152921504606846976, so the needed total starts with these digits. The pattern
    // leaves room for the other entries' sizes added on top.
    EXPECT_THAT(result.error(), ::testing::MatchesRegex("Not enough free space to unpack the archive: "
                                                        "115292150460684[0-9]+ bytes needed, [0-9]+ bytes free"));
    // stale.txt is gone as well, so the pack directory is emptied even though the space check
    // stops the unpacking.
    EXPECT_TRUE(fs::is_empty(pack()));
}

TEST_F(PackArchive, AnEntryThatExpandsBeyondItsDeclaredSizeIsStoppedAndNothingStays) {
    // A few kilobytes of deflate that expand to 64 MiB, declared as 1 KiB.
    {
        ZipWriter zip(archive());
        zip.add_file("modrinth.index.json", minimal_manifest);
        zip.add_file("overrides/first.txt", "first");
        tess::testing::ZipEntry bomb;
        bomb.name = "overrides/bomb.bin";
        // 64 << 20 is 67108864 zero bytes. They compress to well under the 256u << 10 = 262144
        // bytes checked below.
        bomb.data = std::string(64 << 20, '\0');
        bomb.declared_size = 1024;
        zip.add(bomb);
    }
    EXPECT_LT(fs::file_size(archive()), 256u << 10);
    auto result = tess::read_modpack_archive(archive(), pack());
    ASSERT_FALSE(result);
    // The error names the entry. first.txt, written before it, is removed too, while the archive
    // itself stays.
    EXPECT_EQ(result.error(), "Archive entry is larger than declared: overrides/bomb.bin");
    EXPECT_TRUE(fs::is_empty(pack()));
    EXPECT_TRUE(fs::exists(archive()));
}

// A published pack with 102 files must unpack, including a config name that contains spaces.
TEST(RealPackArchives, UnpackPublishedPacks) {
    SKIP_WITHOUT_REAL_FIXTURES();
    const fs::path fixtures = tess::testing::real_fixtures_dir();
    TempDir temp;
    auto realm = tess::read_modpack_archive(fixtures / "mrpack.fabric-1.21.11-realm-test.mrpack", temp / "realm");
    ASSERT_TRUE(realm) << realm.error();
    EXPECT_EQ(realm->files.size(), 102u);
    EXPECT_EQ(realm->dependencies.fabric_loader, "0.19.3");
    EXPECT_TRUE(fs::exists(temp / "realm/overrides/config/minihud/avg fps culling test.json"));

    // Published test packs whose manifest has no "files" key: the manifest is rejected.
    for (const char* name : {"mrpack.fabric-simple-no-files-key.mrpack", "mrpack.quilt-simple-no-files-key.mrpack"}) {
        auto result = tess::read_modpack_archive(fixtures / name, temp / name);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), "missing field `files`") << name;
    }
}

}  // namespace
