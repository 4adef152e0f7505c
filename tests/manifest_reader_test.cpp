/*
 * Tests tess::parse_manifest, which turns manifest JSON text into either a manifest value or an
 * error string. A parameterised table, built from manifest_with and file_with, pairs each variant
 * document with the exact error the reader must give, or with nullptr when the document must be
 * accepted. Further tests read field values back. The fixture-backed tests check published
 * manifests when SKIP_WITHOUT_REAL_FIXTURES lets them run. The cases show that snake_case and
 * camelCase keys are both accepted, that using both spellings of one key is a duplicate reported
 * under the snake_case name, and that unknown members are ignored.
 */
#include "installation/manifest_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

using tess::Requirement;

// A manifest whose parts a case can replace: the top-level members other than files and
// dependencies, one file entry, and the dependencies object.
std::string manifest_with(const std::string& head, const std::string& file, const std::string& deps) {
    // The pieces are joined without any checks, so a case can pass malformed parts on purpose.
    // With the three good_* pieces the result is 251 characters: 1 + 84 (head) + 12 + 83 (file) +
    // 19 + 51 (deps) + 1. That is why trailing_value, which appends a space and {}, expects the
    // error at column 253, the column of that second opening brace.
    return "{" + head + ", \"files\": [" + file + "], \"dependencies\": " + deps + "}";
}

// Uses snake_case keys. The camel_case_keys case swaps in the other spelling, and the duplicate
// cases append a second copy of a key to this head.
const std::string good_head = R"("format_version": 1, "game": "minecraft", "version_id": "1.0.2", "name": "Tessarine")";
const std::string good_file = R"({"path": "mods/a.jar", "downloads": ["https://cdn.example/a.jar"], "file_size": 10})";
// Written with fabric_loader. The reader also takes fabric-loader, as minecraft_missing and
// loader_both_spellings rely on.
const std::string good_deps = R"({"minecraft": "1.20.1", "fabric_loader": "0.15.11"})";

struct ManifestCase {
    // Printed by PrintTo and used by the name generator as the test name, so each label must be
    // unique and made only of letters, digits and underscores.
    const char* label;
    // The whole document handed to parse_manifest.
    std::string text;
    const char* error;  // nullptr: accepted
};

// Lets gtest print the label instead of the struct's raw bytes when a case fails.
void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.label; }

class ManifestRules : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestRules, AcceptOrRejectWithTheReadersDescription) {
    const auto& c = GetParam();
    auto manifest = tess::parse_manifest(c.text);
    if (c.error == nullptr) {
        // gtest evaluates the streamed message only when the expectation fails, so error() is read
        // only from a failed result.
        EXPECT_TRUE(manifest) << manifest.error();
    } else {
        // ASSERT ends the case here, so error() below is compared only when parsing really failed.
        ASSERT_FALSE(manifest) << c.text;
        // Compared as exact text, so any rewording of the reader's messages breaks these cases.
        EXPECT_EQ(manifest.error(), c.error);
    }
}

std::string file_with(const std::string& members) {
    // The fixed text ends with a comma, so members must be non-empty or the entry is not valid
    // JSON.
    return R"({"path": "mods/a.jar", "downloads": ["u"], )" + members + "}";
}

// The table pins down these rules. format_version must be an integer from 0 to 255; 256, -1 and
// 1.5 are each rejected in their own wording. env needs both client and server and may not be
// null; each requirement is accepted in lower case or with a capital first letter, but not in
// capitals. hashes members are accepted whatever their value types. A member named extra nested
// 100000 levels deep is refused at 512 levels, although unknown members are otherwise ignored.
// cut_off ends after 20 characters, so the end of input is reported at column 21.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestRules,
    ::testing::Values(
        ManifestCase{"good", manifest_with(good_head, good_file, good_deps), nullptr},
        ManifestCase{"camel_case_keys",
                     manifest_with(R"("formatVersion": 1, "game": "minecraft", "versionId": "1", "name": "N")",
                                   good_file, good_deps),
                     nullptr},
        ManifestCase{
            "no_name",
            manifest_with(R"("format_version": 1, "game": "minecraft", "version_id": "1")", good_file, good_deps),
            "missing field `name`"},
        ManifestCase{"no_game",
                     manifest_with(R"("format_version": 1, "name": "N", "version_id": "1")", good_file, good_deps),
                     "missing field `game`"},
        ManifestCase{"format_version_twice", manifest_with(good_head + R"(, "formatVersion": 1)", good_file, good_deps),
                     "duplicate field `format_version`"},
        ManifestCase{"same_key_twice", manifest_with(good_head + R"(, "name": "Again")", good_file, good_deps),
                     "duplicate field `name`"},
        ManifestCase{"format_version_255",
                     manifest_with(R"("format_version": 255, "game": "g", "version_id": "1", "name": "N")", good_file,
                                   good_deps),
                     nullptr},
        ManifestCase{"format_version_256",
                     manifest_with(R"("format_version": 256, "game": "g", "version_id": "1", "name": "N")", good_file,
                                   good_deps),
                     "invalid value: integer `256`, expected an integer up to 255"},
        ManifestCase{
            "format_version_negative",
            manifest_with(R"("format_version": -1, "game": "g", "version_id": "1", "name": "N")", good_file, good_deps),
            "invalid value: integer `-1`, expected a non-negative integer"},
        ManifestCase{"format_version_fraction",
                     manifest_with(R"("format_version": 1.5, "game": "g", "version_id": "1", "name": "N")", good_file,
                                   good_deps),
                     "invalid type: floating point `1.5`, expected an unsigned integer"},
        ManifestCase{
            "game_not_text",
            manifest_with(R"("format_version": 1, "game": 5, "version_id": "1", "name": "N")", good_file, good_deps),
            "invalid type: integer `5`, expected a string"},
        ManifestCase{"file_size_camel", manifest_with(good_head, file_with(R"("fileSize": 7)"), good_deps), nullptr},
        ManifestCase{
            "file_size_missing",
            manifest_with(good_head, file_with(R"("env": {"client": "required", "server": "required"})"), good_deps),
            "missing field `file_size`"},
        ManifestCase{"file_size_twice",
                     manifest_with(good_head, file_with(R"("fileSize": 7, "file_size": 7)"), good_deps),
                     "duplicate field `file_size`"},
        ManifestCase{"downloads_missing", manifest_with(good_head, R"({"path": "p", "file_size": 1})", good_deps),
                     "missing field `downloads`"},
        ManifestCase{"downloads_not_texts",
                     manifest_with(good_head, R"({"path": "p", "downloads": [1], "file_size": 1})", good_deps),
                     "invalid type: integer `1`, expected a string"},
        ManifestCase{
            "env_capitalised",
            manifest_with(good_head,
                          file_with(R"("file_size": 1, "env": {"client": "Unsupported", "server": "required"})"),
                          good_deps),
            nullptr},
        ManifestCase{"env_without_server",
                     manifest_with(good_head, file_with(R"("file_size": 1, "env": {"client": "required"})"), good_deps),
                     "missing field `server`"},
        ManifestCase{"env_null", manifest_with(good_head, file_with(R"("file_size": 1, "env": null)"), good_deps),
                     "invalid type: null, expected struct ModrinthFileEnv"},
        ManifestCase{"env_unknown_value",
                     manifest_with(good_head,
                                   file_with(R"("file_size": 1, "env": {"client": "REQUIRED", "server": "required"})"),
                                   good_deps),
                     "unknown variant `REQUIRED`, expected one of `required`, `optional`, `unsupported`, `Required`, "
                     "`Optional`, `Unsupported`"},
        ManifestCase{
            "hashes_of_any_shape",
            manifest_with(good_head, file_with(R"("file_size": 1, "hashes": {"sha1": 5, "md5": "x"})"), good_deps),
            nullptr},
        ManifestCase{"files_not_a_list", "{" + good_head + R"(, "files": {}, "dependencies": )" + good_deps + "}",
                     "invalid type: map, expected a sequence"},
        ManifestCase{"files_missing", "{" + good_head + R"(, "dependencies": )" + good_deps + "}",
                     "missing field `files`"},
        ManifestCase{"dependencies_missing", "{" + good_head + R"(, "files": [])" + "}",
                     "missing field `dependencies`"},
        ManifestCase{"minecraft_missing", manifest_with(good_head, good_file, R"({"fabric-loader": "0.15.11"})"),
                     "missing field `minecraft`"},
        ManifestCase{
            "loader_both_spellings",
            manifest_with(good_head, good_file, R"({"minecraft": "1", "fabric-loader": "a", "fabric_loader": "b"})"),
            "duplicate field `fabric_loader`"},
        ManifestCase{
            "quilt_both_spellings",
            manifest_with(good_head, good_file, R"({"minecraft": "1", "quilt_loader": "a", "quilt-loader": "b"})"),
            "duplicate field `quilt_loader`"},
        ManifestCase{"trailing_value", manifest_with(good_head, good_file, good_deps) + " {}",
                     "trailing characters at line 1 column 253"},
        ManifestCase{"deeply_nested_member",
                     manifest_with(good_head + ", \"extra\": " + std::string(100000, '[') + std::string(100000, ']'),
                                   good_file, good_deps),
                     "document nested deeper than 512 levels"},
        ManifestCase{"cut_off", R"({"format_version": 1)",
                     "parse error at line 1, column 21: syntax error while parsing object - unexpected end of input; "
                     "expected '}'"},
        ManifestCase{"surrounding_white_space", "\n  " + manifest_with(good_head, good_file, good_deps) + "\r\n\t ",
                     nullptr},
        ManifestCase{"not_an_object", "[]", "invalid type: sequence, expected struct ModrinthManifest"}),
    [](const auto& info) { return std::string(info.param.label); });

// Reads back a manifest with mixed spellings. Unknown members such as summary and the neoforge
// dependency are dropped. The largest 64-bit value survives in fileSize, an empty downloads list
// is accepted, and the hashes and env members are found whatever their order.
TEST(ManifestValues, ReadsFieldsUnderEitherSpelling) {
    auto manifest = tess::parse_manifest(R"({
      "game": "minecraft", "formatVersion": 1, "versionId": "3.4", "name": "Pack", "summary": "ignored",
      "files": [
        {"path": "mods/a.jar", "hashes": {"sha512": "five", "sha1": "one"}, "env": {"server": "unsupported", "client": "Optional"},
         "downloads": ["https://a/1", "https://b/1"], "fileSize": 18446744073709551615},
        {"path": "mods/b.jar", "downloads": [], "file_size": 0}
      ],
      "dependencies": {"minecraft": "1.20.1", "fabric-loader": "0.15.11", "neoforge": "1"}
    })");
    // ASSERT keeps the dereferences below from running on a failed result.
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->format_version, 1);
    EXPECT_EQ(manifest->version_id, "3.4");
    ASSERT_EQ(manifest->files.size(), 2u);
    const auto& a = manifest->files[0];
    ASSERT_TRUE(a.env);
    EXPECT_EQ(a.env->client, Requirement::optional);
    EXPECT_EQ(a.env->server, Requirement::unsupported);
    EXPECT_EQ(a.downloads.size(), 2u);
    // 18446744073709551615 is 2^64 - 1, so file_size holds the full unsigned 64-bit range without
    // loss.
    EXPECT_EQ(a.file_size, 18446744073709551615ull);
    EXPECT_EQ(a.hashes.sha1, "one");
    EXPECT_EQ(a.hashes.sha512, "five");
    const auto& b = manifest->files[1];
    EXPECT_FALSE(b.env);  // counts as required on the client
    // A file without hashes leaves each digest empty rather than failing.
    EXPECT_FALSE(b.hashes.sha1);
    EXPECT_EQ(manifest->dependencies.minecraft, "1.20.1");
    EXPECT_EQ(manifest->dependencies.fabric_loader, "0.15.11");
    // neoforge is not read into forge, and no quilt key was given, so both stay empty.
    EXPECT_FALSE(manifest->dependencies.quilt_loader);
    EXPECT_FALSE(manifest->dependencies.forge);
}

// One published manifest and what reading it must yield; nullptr in a loader column means that
// loader must be absent.
struct RealManifest {
    const char* file;
    // Expected number of file entries.
    std::size_t files;
    const char* minecraft;
    const char* fabric;
    const char* quilt;
    const char* forge;
};

void PrintTo(const RealManifest& c, std::ostream* os) { *os << c.file; }

class RealManifests : public ::testing::TestWithParam<RealManifest> {};

TEST_P(RealManifests, ArePublishedManifestsRead) {
    SKIP_WITHOUT_REAL_FIXTURES();
    const auto& c = GetParam();
    auto text = tess::testing::read_text(tess::testing::real_fixture(c.file));
    // Empty text counts as a failed read and stops the case before parsing.
    ASSERT_FALSE(text.empty()) << c.file;
    auto manifest = tess::parse_manifest(text);
    ASSERT_TRUE(manifest) << c.file << ": " << manifest.error();
    EXPECT_EQ(manifest->files.size(), c.files);
    EXPECT_EQ(manifest->dependencies.minecraft, c.minecraft);
    // Maps the table's nullptr to std::nullopt, so an absent loader compares equal to an empty
    // optional.
    auto optional = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    EXPECT_EQ(manifest->dependencies.fabric_loader, optional(c.fabric));
    EXPECT_EQ(manifest->dependencies.quilt_loader, optional(c.quilt));
    EXPECT_EQ(manifest->dependencies.forge, optional(c.forge));
    // Every entry in a published manifest must carry at least one download URL.
    for (const auto& f : manifest->files) EXPECT_FALSE(f.downloads.empty()) << f.path;
}

// The minified manifest has an empty files list, so the per-file download check in the test body
// has nothing to inspect there.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealManifests,
    ::testing::Values(
        RealManifest{"modrinth.index.fabric-simply-optimized.json", 17, "1.20.4", "0.15.7", nullptr, nullptr},
        RealManifest{"modrinth.index.quilt-client-mods.json", 21, "1.20.4", nullptr, "0.24.0", nullptr},
        RealManifest{"modrinth.index.fabric-multi-downloads.json", 19, "1.18.2", "0.13.3", nullptr, nullptr},
        RealManifest{"modrinth.index.forge-unicode-paths.json", 43, "1.19.2", nullptr, nullptr, "43.5.2"},
        RealManifest{"modrinth.index.minified-empty-files.json", 0, "1.17.1", "0.14.21", nullptr, nullptr}));

// Every simply-optimized file must keep both digests, at the lengths of hexadecimal SHA-1 (40) and
// SHA-512 (128) strings, and no forge file may have env.
TEST(RealManifestDetails, KeepsHashesAndMissingEnv) {
    SKIP_WITHOUT_REAL_FIXTURES();
    const std::filesystem::path dir = tess::testing::real_fixtures_dir();
    auto simply = tess::parse_manifest(tess::testing::read_text(dir / "modrinth.index.fabric-simply-optimized.json"));
    ASSERT_TRUE(simply) << simply.error();
    for (const auto& f : simply->files) {
        EXPECT_TRUE(f.hashes.sha1 && f.hashes.sha1->size() == 40) << f.path;
        EXPECT_TRUE(f.hashes.sha512 && f.hashes.sha512->size() == 128) << f.path;
    }
    auto forge = tess::parse_manifest(tess::testing::read_text(dir / "modrinth.index.forge-unicode-paths.json"));
    ASSERT_TRUE(forge) << forge.error();
    for (const auto& f : forge->files) EXPECT_FALSE(f.env) << f.path;
}

}  // namespace
