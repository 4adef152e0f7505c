/*
 * Tests how the Minecraft launcher adapter handles launcher_profiles.json: how the profile key is
 * made, which existing entry counts as ours, how the file is rewritten keeping every other member
 * and its order, and how the write behaves with links, permissions and failed writes.
 * `ProfilesFile` gives each test a temporary `.minecraft` folder, and its `install()` builds a
 * `MinecraftLauncherAdapter` from a list of icon files and installs the tessarine record. Helpers
 * decode base64 with OpenSSL and PNG with libpng, so the written icon can be compared pixel for
 * pixel with the resource file. Later tests cover `check_profile`, the icon sources and adapter
 * selection.
 */
#include "launchers/launcher_profiles.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <regex>

#include "launchers/minecraft_launcher.hpp"
#include "launchers/modrinth_launcher.hpp"
#include "launchers/profile_icon.hpp"
#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"
#include "utils/json.hpp"

namespace {

namespace fs = std::filesystem;
using tess::Json;
using tess::testing::read_text;
using tess::testing::TempDir;
using tess::testing::write_text;

// The resource icon, used both as an icon candidate and as the reference the written icon is
// compared with.
const std::string icon_file = std::string(TESSARINE_SOURCE_DIR) + "/resources/profile.png";

// The record every test installs; its id and the instance name are both "tessarine", which fixes
// the new profile key.
tess::Modpack tessarine() {
    tess::Modpack modpack;
    modpack.id = "tessarine";
    modpack.name = "Tessarine";
    modpack.description = "Tessarine Modpack";
    modpack.version = "1.2.0";
    return modpack;
}

// On unparsable text this records a failure and returns a null `Json`, so the test goes on and
// fails on later checks instead of crashing.
Json parse(const std::string& text) {
    auto parsed = tess::parse_json(text);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
    return parsed.ok() ? *parsed : Json();
}

// `items()` yields keys in the document's own order, which the order checks depend on.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// `EVP_DecodeBlock` writes 3 bytes for every 4 characters and turns padding into zero bytes, so
// those bytes are cut off. For example, "Zg==" decodes to 3 bytes, and removing 2 for padding
// leaves 1. A negative result means invalid input and gives an empty string. A buffer of
// `text.size()` bytes is enough, since the output is never longer than the input.
std::string base64_decode(const std::string& text) {
    std::string out(text.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return {};
    // Counts trailing '=' signs: two for "==", one for a single "=", otherwise none.
    size_t padding = text.size() >= 2 && text.substr(text.size() - 2) == "==" ? 2
                     : !text.empty() && text.back() == '='                    ? 1
                                                                              : 0;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

struct Pixels {
    png_uint_32 width = 0, height = 0, format = 0;
    std::string data;
};

// Uses libpng's simplified API: `begin_read` fills width, height and format from the header, then
// `finish_read` decodes into a buffer of `PNG_IMAGE_SIZE` bytes. If the header fails, every field
// stays zero; if decoding fails, `data` is cleared, so empty data means failure.
Pixels decode_png(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Pixels pixels;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    pixels.format = image.format;
    pixels.data.assign(PNG_IMAGE_SIZE(image), '\0');
    // A row stride of 0 asks for tightly packed rows; no background or colormap is passed.
    if (!png_image_finish_read(&image, nullptr, pixels.data.data(), 0, nullptr)) pixels.data.clear();
    return pixels;
}

// A Minecraft directory in a temporary folder, its profiles file taken from a text.
class ProfilesFile : public ::testing::Test {
protected:
    std::string game_path() const { return (dir_ / ".minecraft").string(); }
    std::string instance_dir() const { return game_path() + "/instances/tessarine"; }
    fs::path profiles_path() const { return dir_ / ".minecraft" / "launcher_profiles.json"; }
    void write_profiles(const std::string& text) { write_text(profiles_path(), text); }
    Json read_profiles() const { return parse(read_text(profiles_path())); }

    // The adapter takes the icon from the first usable file in `icon_candidates`, and the instance
    // name "tessarine" leads to `instance_dir()`.
    tess::Status install(const std::vector<std::string>& icon_candidates = {icon_file}) {
        return tess::MinecraftLauncherAdapter(icon_candidates).install_profile(tessarine(), game_path(), "tessarine");
    }

    TempDir dir_;
};

// The key is the MD5 of the id followed directly by the instance name, as 32 lowercase hex digits.
// With no separator, ("ab","c") and ("a","bc") give the same key.
TEST(ProfileKey, IsMd5OfIdFollowedByInstanceNameInLowercaseHex) {
    EXPECT_EQ(tess::new_profile_key("tessarine", "tessarine"), "e68be5a523c114d22bb7337d87c22dc5");
    EXPECT_EQ(tess::new_profile_key("ab", "c"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(tess::new_profile_key("", ""), "d41d8cd98f00b204e9800998ecf8427e");
}

// gameDir is compared as exact text with no path normalisation: a different case, a trailing slash
// or backslash, backslashes, a doubled slash or a trailing space all fail to match.
TEST(ProfileMatching, GameDirMustBeEqualByteForByte) {
    const std::string ours = "/home/ana/.minecraft/instances/tessarine";
    struct Case {
        std::string game_dir;
        bool matches;
    };
    for (const auto& c : {Case{ours, true}, Case{"/home/ana/.minecraft/instances/Tessarine", false},
                          Case{"/HOME/ANA/.minecraft/instances/tessarine", false}, Case{ours + "/", false},
                          Case{ours + "\\", false}, Case{"\\home\\ana\\.minecraft\\instances\\tessarine", false},
                          Case{"/home/ana/.minecraft//instances/tessarine", false}, Case{ours + " ", false}}) {
        // Each case is a profiles object with one entry; `find_profile_key` returns that entry's
        // key on a match and nothing otherwise.
        Json profiles = {{"a", {{"gameDir", c.game_dir}}}};
        EXPECT_EQ(tess::find_profile_key(profiles, ours).has_value(), c.matches) << c.game_dir;
    }
}

// Entries are scanned in file order, not key order, so "zz-first" wins over "aa-second". Entries
// that are not objects, or whose gameDir is missing or not text, are skipped without an error.
TEST(ProfileMatching, FirstTextGameDirInFileOrderWins) {
    const std::string ours = "/m/instances/tessarine";
    Json profiles = Json::object();
    profiles["no-dir"] = Json{{"name", "x"}};
    profiles["number-dir"] = Json{{"gameDir", 5}};
    profiles["not-an-object"] = "text";
    profiles["zz-first"] = Json{{"gameDir", ours}};
    profiles["aa-second"] = Json{{"gameDir", ours}};
    EXPECT_EQ(tess::find_profile_key(profiles, ours), "zz-first");
    // `instance_directory_text` joins with a single "/" whether or not the game path already ends
    // in one.
    EXPECT_EQ(tess::instance_directory_text("/m", "tessarine"), ours);
    EXPECT_EQ(tess::instance_directory_text("/m/", "tessarine"), ours);
}

// Every profiles file comes back with its members in content and order; only the new entry is
// added, at the end of "profiles". Our own samples always run; files that launchers really
// wrote run when the real fixtures are there.
struct ProfilesSample {
    // `real` selects the files that launchers wrote, which may be absent; false selects the
    // repository's own samples.
    bool real;
    const char* name;
};
// Test names and failure output show the group and the file name.
void PrintTo(const ProfilesSample& c, std::ostream* os) { *os << (c.real ? "real/" : "own/") << c.name; }

class RealProfilesFile : public ProfilesFile, public ::testing::WithParamInterface<ProfilesSample> {};

// Shows that a rewrite adds one entry and changes nothing else in the file.
TEST_P(RealProfilesFile, KeepsEveryOtherMemberAndAppendsTheNewEntry) {
    const auto& sample = GetParam();
    // Only the real samples are skipped when their fixtures are missing.
    if (sample.real) SKIP_WITHOUT_REAL_FIXTURES();
    const std::string original_text = read_text(sample.real ? tess::testing::real_fixture(sample.name)
                                                            : tess::testing::own_fixture(sample.name));
    write_profiles(original_text);
    ASSERT_TRUE(install().ok());

    const std::string text = read_text(profiles_path());
    const Json original = parse(original_text);
    const Json rewritten = parse(text);
    // The file holds exactly what `pretty_json` renders, with no final line feed.
    EXPECT_EQ(text, tess::pretty_json(rewritten));
    EXPECT_NE(text.back(), '\n');

    EXPECT_EQ(keys_of(rewritten), keys_of(original));
    const std::string key = tess::new_profile_key("tessarine", "tessarine");
    std::vector<std::string> profile_keys = keys_of(original["profiles"]);
    profile_keys.push_back(key);
    EXPECT_EQ(keys_of(rewritten["profiles"]), profile_keys);

    Json without_ours = rewritten;
    without_ours["profiles"].erase(key);
    // Removing our entry must give back the original document, including member order.
    EXPECT_EQ(without_ours.dump(), original.dump());  // dump keeps order: content and order equal

    const Json& entry = rewritten["profiles"][key];
    // A new entry has exactly these seven members in this order, with created equal to lastUsed
    // and a UTC time ending in `+00:00`.
    EXPECT_EQ(keys_of(entry),
              (std::vector<std::string>{"created", "gameDir", "lastUsed", "lastVersionId", "type", "icon", "name"}));
    EXPECT_EQ(entry["gameDir"], instance_dir());
    EXPECT_EQ(entry["lastVersionId"], "tessarine");
    EXPECT_EQ(entry["type"], "custom");
    EXPECT_EQ(entry["name"], "Tessarine");
    EXPECT_EQ(entry["created"], entry["lastUsed"]);
    EXPECT_TRUE(std::regex_match(entry["created"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
        << entry["created"];
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealProfilesFile,
    ::testing::Values(ProfilesSample{false, "launcher_profiles.sample.json"},
                      ProfilesSample{false, "launcher_profiles.minified.json"},
                      ProfilesSample{true, "launcher_profiles.official-v3-many-profiles.json"},
                      ProfilesSample{true, "launcher_profiles.legacy-format16-offline-accounts.json"},
                      ProfilesSample{true, "launcher_profiles.crlf-escaped-unicode.json"},
                      ProfilesSample{true, "launcher_profiles.minified-one-line.json"},
                      ProfilesSample{true, "launcher_profiles.selecteduser-object.json"}),
    [](const ::testing::TestParamInfo<ProfilesSample>& info) {
        // gtest names allow only letters, digits and underscores, so
        // `launcher_profiles.sample.json` becomes `own_launcher_profiles_sample_json`.
        std::string name = std::string(info.param.real ? "real_" : "own_") + info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// An entry that already points at our instance is updated in place, and no new key is added.
TEST_F(ProfilesFile, MatchedEntryKeepsKeyPositionAndThePlayersOwnMembers) {
    Json document = parse(read_text(tess::testing::own_fixture("launcher_profiles.sample.json")));
    Json& profiles = document["profiles"];
    // Insert ours among the other profiles, with settings the player made in the launcher.
    Json rebuilt = Json::object();
    size_t index = 0;
    // Puts `player-key` second among the profiles, so the test shows the match keeps its position
    // instead of moving to the end.
    for (auto& [key, value] : profiles.items()) {
        if (index++ == 1) {
            rebuilt["player-key"] = Json{{"created", "2020-01-01T00:00:00.000Z"},
                                         {"gameDir", instance_dir()},
                                         {"javaArgs", "-Xmx8G -Xms2G"},
                                         {"icon", "Furnace"},
                                         {"resolution", {{"width", 1920}, {"height", 1080}}},
                                         {"name", "Mine"},
                                         {"javaDir", "/opt/java/bin/java"}};
        }
        rebuilt[key] = value;
    }
    // A later entry with the same gameDir; only the first match in file order is updated.
    rebuilt["later-duplicate"] = Json{{"gameDir", instance_dir()}, {"name", "untouched"}};
    profiles = rebuilt;
    write_profiles(tess::pretty_json(document));

    ASSERT_TRUE(install().ok());
    const Json after = read_profiles();
    EXPECT_EQ(keys_of(after["profiles"]), keys_of(profiles));  // no key added, none moved

    const Json& entry = after["profiles"]["player-key"];
    // The adapter's seven members come first in fixed order, followed by the player's other
    // members in their own order, with their values kept.
    EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"created", "gameDir", "lastUsed", "lastVersionId", "type",
                                                        "icon", "name", "javaArgs", "resolution", "javaDir"}));
    // created is replaced with the install time, and name and icon are overwritten.
    EXPECT_NE(entry["created"], "2020-01-01T00:00:00.000Z");
    EXPECT_EQ(entry["name"], "Tessarine");
    EXPECT_EQ(entry["javaArgs"], "-Xmx8G -Xms2G");
    EXPECT_EQ(entry["resolution"], (Json{{"width", 1920}, {"height", 1080}}));
    EXPECT_EQ(entry["javaDir"], "/opt/java/bin/java");
    EXPECT_TRUE(entry["icon"].get<std::string>().starts_with("data:image/png;base64,"));
    EXPECT_EQ(after["profiles"]["later-duplicate"], (Json{{"gameDir", instance_dir()}, {"name", "untouched"}}));
}

TEST_F(ProfilesFile, UnmatchedDirectoryAddsTheMd5EntryOnceAcrossRuns) {
    // A gameDir ending in "/" does not match, so the first install adds the MD5-keyed entry.
    write_profiles(R"({"profiles":{"other":{"gameDir":")" + instance_dir() + R"(/"}}})");
    ASSERT_TRUE(install().ok());
    // The player points our entry elsewhere: the next run refreshes the same key.
    Json document = read_profiles();
    const std::string key = tess::new_profile_key("tessarine", "tessarine");
    // Once pointed elsewhere, the entry no longer matches by gameDir. The next install still finds
    // it by its MD5 key, resets gameDir and keeps javaArgs, so no second key appears.
    document["profiles"][key]["gameDir"] = "/elsewhere";
    document["profiles"][key]["javaArgs"] = "-Xmx6G";
    write_profiles(tess::pretty_json(document));
    ASSERT_TRUE(install().ok());

    const Json after = read_profiles();
    EXPECT_EQ(keys_of(after["profiles"]), (std::vector<std::string>{"other", key}));
    EXPECT_EQ(after["profiles"][key]["gameDir"], instance_dir());
    EXPECT_EQ(after["profiles"][key]["javaArgs"], "-Xmx6G");
    // The entry that does not match keeps its gameDir with the trailing slash.
    EXPECT_EQ(after["profiles"]["other"]["gameDir"], instance_dir() + "/");
}

// `lstat` describes a link itself rather than its target, so the inode and mode checks see the
// link.
struct stat stat_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Sorted so comparisons do not depend on the order in which the directory lists its entries.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A plain file is replaced by writing a temporary file and renaming it over the old one, so the
// inode changes. Mode 0600 is carried over. A leftover `launcher_profiles.json.tmp` is used and
// renamed away, so only the profiles file remains.
TEST_F(ProfilesFile, RewriteIsOneRenameThatKeepsThePermissionsAndReplacesALeftoverTemporaryFile) {
    write_profiles(R"({"profiles":{}, "authenticationDatabase":{"a":{"accessToken":"t"}}})");
    // 0600 is set before install, so the check sees the mode kept rather than a default one.
    fs::permissions(profiles_path(), fs::perms::owner_read | fs::perms::owner_write);
    // Left by a run that was killed while writing.
    write_text(dir_ / ".minecraft/launcher_profiles.json.tmp", "half a file");
    const auto before = stat_of(profiles_path());

    ASSERT_TRUE(install().ok());
    const auto after = stat_of(profiles_path());
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(read_profiles()["profiles"].size(), 1u);
    EXPECT_EQ(names_in(dir_ / ".minecraft"), std::vector<std::string>{"launcher_profiles.json"});
}

// The link is followed: its target gets the new content, the link itself remains, and no temporary
// file is left in either folder.
TEST_F(ProfilesFile, ASymbolicLinkIsWrittenThroughAndStaysALink) {
    const fs::path real = dir_ / "synced/launcher_profiles.json";
    write_text(real, R"({"profiles":{}})");
    fs::create_directories(dir_ / ".minecraft");
    fs::create_symlink(real, profiles_path());

    ASSERT_TRUE(install().ok());
    EXPECT_TRUE(fs::is_symlink(profiles_path()));
    EXPECT_EQ(fs::read_symlink(profiles_path()), real);
    EXPECT_EQ(parse(read_text(real))["profiles"].size(), 1u);
    EXPECT_EQ(names_in(dir_ / "synced"), std::vector<std::string>{"launcher_profiles.json"});
    EXPECT_EQ(names_in(dir_ / ".minecraft"), std::vector<std::string>{"launcher_profiles.json"});
}

// A rename would leave the second name on the old content, so a file with two hard links is
// rewritten in place. The inode stays the same, the link count stays 2, and both names read the
// same text.
TEST_F(ProfilesFile, AHardLinkedFileIsWrittenInPlaceSoThatEveryNameSeesTheProfile) {
    write_profiles(R"({"profiles":{}})");
    const fs::path other_name = dir_ / "backup-of-profiles.json";
    fs::create_hard_link(profiles_path(), other_name);
    const auto before = stat_of(profiles_path());

    ASSERT_TRUE(install().ok());
    EXPECT_EQ(stat_of(profiles_path()).st_ino, before.st_ino);
    EXPECT_EQ(fs::hard_link_count(profiles_path()), 2u);
    EXPECT_EQ(read_text(other_name), read_text(profiles_path()));
    EXPECT_EQ(read_profiles()["profiles"].size(), 1u);
    EXPECT_EQ(names_in(dir_ / ".minecraft"), std::vector<std::string>{"launcher_profiles.json"});
}

// With mode 0444 the write fails with the system error, and the content, the mode and the folder
// listing all stay unchanged.
TEST_F(ProfilesFile, AReadOnlyFileIsRefusedWithTheWriteFailureAndLeftAsItWas) {
    const std::string original = R"({"profiles":{}})";
    write_profiles(original);
    fs::permissions(profiles_path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    auto status = install();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Unable to create launcher_profiles.json for writing: Permission denied (os error 13)");
    EXPECT_EQ(read_text(profiles_path()), original);
    EXPECT_EQ(stat_of(profiles_path()).st_mode & 07777, 0444u);
    EXPECT_EQ(names_in(dir_ / ".minecraft"), std::vector<std::string>{"launcher_profiles.json"});
}

// Files may grow no larger than this while the guard lives: a disk that fills up half-way.
class FileSizeLimit {
public:
    // Lowers the soft `RLIMIT_FSIZE` limit for the whole process, keeping the hard limit.
    // `SIGXFSZ` is ignored so an oversized write fails with an error instead of killing the test.
    // The destructor restores both.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

// Runs both write paths, rename and in place, under the same limit.
TEST_F(ProfilesFile, AWriteThatFailsHalfWayLeavesTheFileAsItWasAndNoTemporaryFile) {
    for (bool hard_linked : {false, true}) {
        SCOPED_TRACE(hard_linked ? "hard linked, written in place" : "renamed over");
        // Each pass starts from a fresh folder and removes the second name, so the first pass
        // cannot affect the second.
        fs::remove_all(dir_ / ".minecraft");
        fs::remove(dir_ / "second-name.json");
        const std::string original = R"({"profiles":{}})";
        write_profiles(original);
        if (hard_linked) fs::create_hard_link(profiles_path(), dir_ / "second-name.json");

        tess::Status status;
        {
            // The new file holds the icon, about a kilobyte; the old one fits.
            FileSizeLimit limit(256);
            status = install();
        }
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "Unable to create launcher_profiles.json for writing: File too large (os error 27)");
        // Both paths leave the original content and no temporary file.
        EXPECT_EQ(read_text(profiles_path()), original);
        EXPECT_EQ(names_in(dir_ / ".minecraft"), std::vector<std::string>{"launcher_profiles.json"});
    }
}

TEST_F(ProfilesFile, AnUnreadableFileIsReportedWithoutItsContent) {
    // The launcher keeps access tokens in this file; a damaged one must not end up on screen.
    write_profiles(R"({"profiles":{}, "authenticationDatabase":{"a":{"accessToken":"secret-token-123"}},)");
    ::testing::internal::CaptureStdout();
    auto status = install();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().starts_with("Unable to parse launcher_profiles.json: ")) << status.error();
    EXPECT_NE(out.find("ERROR: Unable to parse launcher_profiles.json: "), std::string::npos) << out;
    EXPECT_EQ(out.find("secret-token-123"), std::string::npos) << out;
    EXPECT_EQ(status.error().find("secret-token-123"), std::string::npos);
}

// Each refusal leaves the file byte for byte as it was. The cases are: a profiles member that is
// not an object, no profiles member, a top-level array, a trailing comma, text after the document,
// an empty file, and 100000 levels of nesting stopped by the reader's 512 limit.
TEST_F(ProfilesFile, RefusedFilesAreLeftUntouched) {
    struct Case {
        std::string content;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {R"({"profiles":[]})", "'profiles' in launcher_profiles.json is not an object"},
        {R"({"settings":{}})", "No 'profiles' field found in launcher_profiles.json"},
        {R"([1,2])", "No 'profiles' field found in launcher_profiles.json"},
        {R"({"profiles":{},})", "Unable to parse launcher_profiles.json: "},
        {R"({"profiles":{}} x)", "Unable to parse launcher_profiles.json: "},
        {"", "Unable to parse launcher_profiles.json: "},
        {R"({"profiles":{}, "x":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
         "Unable to parse launcher_profiles.json: document nested deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        write_profiles(c.content);
        auto status = install();
        ASSERT_FALSE(status.ok()) << c.content;
        EXPECT_TRUE(status.error().starts_with(c.message_start)) << status.error();
        EXPECT_EQ(read_text(profiles_path()), c.content);
    }
}

// The adapter never creates launcher_profiles.json; a missing file is an error that names the full
// path.
TEST_F(ProfilesFile, MissingFileIsAnErrorAndIsNeverCreated) {
    fs::create_directories(dir_ / ".minecraft");
    auto status = install();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "launcher_profiles.json does not exist at: " + profiles_path().string());
    EXPECT_FALSE(fs::exists(profiles_path()));
}

// Candidates are tried in order, and a missing file or one that is not a PNG is passed over.
TEST_F(ProfilesFile, IconIsTheReencodedFileOrTheBuiltInOne) {
    write_profiles(R"({"profiles":{}})");
    const std::string key = tess::new_profile_key("tessarine", "tessarine");
    const std::string prefix = "data:image/png;base64,";
    const std::string broken = (dir_ / "broken.png").string();
    write_text(broken, "not a png at all");

    // A broken file and missing places are passed over; the real icon is decoded and encoded again.
    ASSERT_TRUE(install({(dir_ / "missing.png").string(), broken, icon_file}).ok());
    std::string icon = read_profiles()["profiles"][key]["icon"];
    ASSERT_TRUE(icon.starts_with(prefix));
    // The written icon is decoded and compared as 32x32 RGBA pixels with the resource file, not as
    // PNG bytes, because it is encoded again.
    const Pixels loaded = decode_png(base64_decode(icon.substr(prefix.size())));
    const Pixels source = decode_png(read_text(icon_file));
    EXPECT_EQ(loaded.width, 32u);
    EXPECT_EQ(loaded.height, 32u);
    EXPECT_EQ(loaded.format, PNG_FORMAT_RGBA);
    EXPECT_FALSE(loaded.data.empty());
    EXPECT_EQ(loaded.data, source.data);

    // No usable place at all: the built-in icon, unchanged.
    ASSERT_TRUE(install({(dir_ / "missing.png").string(), broken}).ok());
    icon = read_profiles()["profiles"][key]["icon"];
    EXPECT_EQ(icon, prefix + std::string(tess::builtin_profile_icon_base64));
}

// The built-in text and the resource file must stay in step: decoding one gives the other, and
// encoding the file gives the text.
TEST(ProfileIcon, BuiltInIconIsTheResourceFile) {
    EXPECT_EQ(base64_decode(std::string(tess::builtin_profile_icon_base64)), read_text(icon_file));
    EXPECT_EQ(tess::base64_encode(read_text(icon_file)), tess::builtin_profile_icon_base64);
}

// Standard alphabet with '=' padding: 1 byte gets two pad signs, 2 bytes get one, 3 bytes get
// none; bytes 0xfb 0xff show the '+' and '/' characters.
TEST(ProfileIcon, Base64IsStandardWithPadding) {
    EXPECT_EQ(tess::base64_encode(""), "");
    EXPECT_EQ(tess::base64_encode("f"), "Zg==");
    EXPECT_EQ(tess::base64_encode("fo"), "Zm8=");
    EXPECT_EQ(tess::base64_encode("foo"), "Zm9v");
    EXPECT_EQ(tess::base64_encode("\xfb\xff"), "+/8=");
}

// Four places in order: the first two end in `resources/profile.png` (the second through ".."),
// the third is relative to the working directory and the last is the source-tree file.
TEST(ProfileIcon, CandidatesEndWithTheWorkingDirectoryAndTheSourceFolder) {
    const auto candidates = tess::profile_icon_candidates();
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_TRUE(candidates[0].ends_with("/resources/profile.png"));
    EXPECT_TRUE(candidates[1].ends_with("/../resources/profile.png"));
    EXPECT_EQ(candidates[2], "resources/profile.png");
    EXPECT_EQ(candidates[3], icon_file);
}

// `check_profile` uses the same exact gameDir rule as install. A file with no profiles, or with
// profiles that are not an object, answers false where install would refuse it.
TEST_F(ProfilesFile, CheckProfileFollowsTheSameMatchingRule) {
    struct Case {
        std::string content;
        bool exists;
    };
    const std::string ours = instance_dir();
    const std::vector<Case> cases = {
        {"{}", false},
        {R"({"profiles":[]})", false},
        {R"({"profiles":{"a":{"gameDir":")" + ours + R"("}}})", true},
        {R"({"profiles":{"a":{"gameDir":5},"b":{"name":"x","gameDir":")" + ours + R"("}}})", true},
        {R"({"profiles":{"a":{"gameDir":")" + ours + R"(/"}}})", false},
        {R"({"profiles":{"a":{"gameDir":")" + game_path() + R"(/instances/TESSARINE"}}})", false},
    };
    // An empty icon list is enough, since checking reads no icon.
    tess::MinecraftLauncherAdapter adapter(std::vector<std::string>{});
    for (const auto& c : cases) {
        write_profiles(c.content);
        auto exists = adapter.check_profile(game_path(), "tessarine");
        ASSERT_TRUE(exists.ok()) << c.content << ": " << exists.error();
        EXPECT_EQ(*exists, c.exists) << c.content;
    }

    // Unparsable JSON and invalid UTF-8 are errors, while a missing file is a plain false.
    write_profiles(R"({"profiles":{},})");
    EXPECT_FALSE(adapter.check_profile(game_path(), "tessarine").ok());
    // The byte 0xff can never appear in UTF-8, so the reader rejects the text.
    write_profiles("{\"profiles\":{\"a\":{\"name\":\"\xff\"}}}");
    auto invalid = adapter.check_profile(game_path(), "tessarine");
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error(), "stream did not contain valid UTF-8");

    fs::remove(profiles_path());
    auto missing = adapter.check_profile(game_path(), "tessarine");
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing);
}

// The entry install writes is found by check for the same instance name and not for another.
TEST_F(ProfilesFile, CheckFindsWhatInstallWrote) {
    write_profiles(R"({"profiles":{}})");
    tess::MinecraftLauncherAdapter adapter(std::vector<std::string>{});
    // Dereferences without checking `ok()`, which relies on the file being valid here.
    EXPECT_FALSE(*adapter.check_profile(game_path(), "tessarine"));
    ASSERT_TRUE(adapter.install_profile(tessarine(), game_path(), "tessarine").ok());
    EXPECT_TRUE(*adapter.check_profile(game_path(), "tessarine"));
    EXPECT_FALSE(*adapter.check_profile(game_path(), "other"));
}

// Only the exact lowercase "modrinth" selects the Modrinth adapter; a different case, empty text
// or a trailing space all give the Minecraft adapter.
TEST(LauncherAdapter, OnlyExactModrinthSelectsTheModrinthApp) {
    for (const char* type : {"minecraft", "Modrinth", "", "modrinth "}) {
        EXPECT_NE(dynamic_cast<tess::MinecraftLauncherAdapter*>(tess::make_launcher_adapter(type).get()), nullptr)
            << type;
    }
    auto modrinth = tess::make_launcher_adapter("modrinth");
    ASSERT_NE(dynamic_cast<tess::ModrinthLauncherAdapter*>(modrinth.get()), nullptr);

    TempDir dir;
    write_text(dir / "launcher_profiles.json", R"({"profiles":{}})");
    const std::string expected = "Modrinth launcher support is not yet implemented";
    ::testing::internal::CaptureStdout();
    auto installed = modrinth->install_profile(tessarine(), dir.path().string(), "tessarine");
    auto checked = modrinth->check_profile(dir.path().string(), "tessarine");
    auto launched = modrinth->launch("/m", "tessarine");
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(installed.ok());
    ASSERT_FALSE(checked.ok());
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(installed.error(), expected);
    EXPECT_EQ(checked.error(), expected);
    EXPECT_EQ(launched.error(), expected);
    EXPECT_EQ(out, expected + "\n" + expected + "\n" + expected + "\n");
    EXPECT_EQ(read_text(dir / "launcher_profiles.json"), R"({"profiles":{}})");
}

}  // namespace
