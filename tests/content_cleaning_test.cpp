/*
 * Tests clean_content_directories on a real instance in a temporary folder. With a record of the
 * previous installation, only recorded files inside the content folders are removed; on a
 * downgrade, config goes whole. Without a record, the content folders are emptied whole. Files
 * outside those folders stay even when recorded, and a normal run sends no messages. The failure
 * tests make a subfolder undeletable and expect one warning naming its folder while cleaning goes
 * on.
 */
#include "installation/content_cleaning.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tess::testing::read_text;
using tess::testing::TempDir;
using tess::testing::write_text;

class StatusSink final : public tess::EventSink {
public:
    tess::Status emit(std::string_view, const tess::Json& payload) override {
        // Keeps only the "message" field of each payload, so every event sent here must carry one
        // as a string.
        messages.push_back(payload["message"].get<std::string>());
        return {};
    }
    std::vector<std::string> messages;
};

// An instance as the player has it: what the previous installation placed (pack-*) and what
// the player added (player-*).
const std::vector<std::string> instance_files = {"mods/pack-a.jar",        "mods/sub/pack-b.jar",
                                                 "mods/win.jar",           "mods/player.jar",
                                                 "resourcepacks/pack.zip", "resourcepacks/player.zip",
                                                 "shaderpacks/player.zip", "config/pack.toml",
                                                 "config/player.toml",     "options.txt",
                                                 "saves/world/level.dat"};

// The previous installation's record, with entries written with either separator, and entries
// that must never lead anywhere ("..", a drive, an absolute path).
const std::string previous_record =
    "mods/pack-a.jar\nmods/sub/pack-b.jar\nmods\\win.jar\nresourcepacks/pack.zip\noptions.txt\nconfig/pack.toml\n"
    "mods/../mods/player.jar\nmods/C:player.jar\n/mods/player.jar\nsaves/world/level.dat";

struct CleaningCase {
    const char* label;
    bool has_record;
    bool downgrade;
    std::vector<std::string> removed;  // every other file of instance_files stays
};

class ContentCleaning : public ::testing::TestWithParam<CleaningCase> {};

TEST_P(ContentCleaning, RemovesOnlyWhatThePackPlaced) {
    const auto& c = GetParam();
    TempDir dir;
    const fs::path instance = dir / "instance";
    for (const auto& file : instance_files) write_text(instance / file, file);
    std::optional<std::vector<std::string>> previous;
    if (c.has_record) {
        previous.emplace();
        std::string entry;
        // An extra newline flushes the last entry; splitting is only at "\n", so "mods\win.jar"
        // keeps its backslash, and that file is still removed.
        for (char ch : previous_record + "\n") {
            if (ch != '\n') {
                entry += ch;
                continue;
            }
            previous->push_back(entry);
            entry.clear();
        }
    }

    StatusSink events;
    tess::clean_content_directories(instance, previous, c.downgrade, events);

    for (const auto& file : instance_files) {
        bool removed = std::find(c.removed.begin(), c.removed.end(), file) != c.removed.end();
        // Removed files are gone, and every other file is still there with its content unchanged.
        EXPECT_EQ(fs::exists(instance / file), !removed) << file;
        if (!removed) {
            EXPECT_EQ(read_text(instance / file), file);
        }
    }
    // In the record cases, pack-b.jar was the only file in mods/sub, so the emptied folder goes
    // too.
    EXPECT_FALSE(fs::exists(instance / "mods/sub")) << "a folder left empty goes with its files";
    // Content folders always exist afterwards, even when they were emptied whole.
    for (const char* name : {"mods", "resourcepacks", "shaderpacks"}) EXPECT_TRUE(fs::is_directory(instance / name));
    EXPECT_TRUE(fs::is_directory(instance / "config"));
    EXPECT_TRUE(events.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentCleaning,
    ::testing::Values(CleaningCase{"UpdateWithRecord",
                                   true,
                                   false,
                                   {"mods/pack-a.jar", "mods/sub/pack-b.jar", "mods/win.jar",
                                    "resourcepacks/pack.zip"}},
                      CleaningCase{"DowngradeWithRecord",
                                   true,
                                   true,
                                   {"mods/pack-a.jar", "mods/sub/pack-b.jar", "mods/win.jar", "resourcepacks/pack.zip",
                                    "config/pack.toml", "config/player.toml"}},
                      // Without a record nothing tells the pack's files from the player's: the folders go whole.
                      CleaningCase{"UpdateWithoutRecord",
                                   false,
                                   false,
                                   {"mods/pack-a.jar", "mods/sub/pack-b.jar", "mods/win.jar", "mods/player.jar",
                                    "resourcepacks/pack.zip", "resourcepacks/player.zip", "shaderpacks/player.zip"}},
                      CleaningCase{"DowngradeWithoutRecord",
                                   false,
                                   true,
                                   {"mods/pack-a.jar", "mods/sub/pack-b.jar", "mods/win.jar", "mods/player.jar",
                                    "resourcepacks/pack.zip", "resourcepacks/player.zip", "shaderpacks/player.zip",
                                    "config/pack.toml", "config/player.toml"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Makes a directory impossible to remove for this process: read-only for an ordinary user,
// immutable for root (on file systems that support it). Undone at the end of the test.
class UndeletableDirectory {
public:
    explicit UndeletableDirectory(const fs::path& dir) : dir_(dir) {
        write_text(dir / "held.jar", "held open by the game");
        // Removing entries needs write permission on the directory for an ordinary user; root
        // ignores permission bits, so the immutable attribute is used instead.
        if (::geteuid() != 0) {
            fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
            active_ = true;
            return;
        }
        // active stays false when the attribute cannot be set, and the tests then skip.
        active_ = set_immutable(true);
    }
    // Both changes are undone so the temporary folder can be removed; errors are ignored through
    // ec.
    ~UndeletableDirectory() {
        if (::geteuid() == 0) set_immutable(false);
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
    }
    bool active() const { return active_; }

private:
    bool set_immutable(bool on) {
        int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool done = false;
        // The flags are read first and only the immutable bit is changed, so the directory's other
        // attributes are kept.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    fs::path dir_;
    bool active_ = false;
};

TEST(ContentCleaningFailures, AFolderThatCannotBeRemovedWarnsAndGoesOn) {
    TempDir dir;
    const fs::path instance = dir / "instance";
    write_text(instance / "resourcepacks/r.zip", "r");
    // The locked folder sits inside mods, so mods cannot be removed completely, while
    // resourcepacks is still cleaned.
    UndeletableDirectory locked(instance / "mods/locked");
    if (!locked.active()) GTEST_SKIP() << "this file system cannot make a directory undeletable";

    StatusSink events;
    tess::clean_content_directories(instance, std::nullopt, false, events);
    const std::vector<std::string> expected = {
        "AVISO: No se pudo eliminar completamente carpeta mods. La instalación continuará."};
    EXPECT_EQ(events.messages, expected);
    // The installation continues into the existing directory; the other directories are cleaned.
    EXPECT_TRUE(fs::is_directory(instance / "mods"));
    EXPECT_FALSE(fs::exists(instance / "resourcepacks/r.zip"));
    EXPECT_TRUE(fs::is_directory(instance / "shaderpacks"));
}

TEST(ContentCleaningFailures, APackFileThatCannotBeRemovedWarnsOnceForItsFolder) {
    TempDir dir;
    const fs::path instance = dir / "instance";
    UndeletableDirectory locked(instance / "mods/locked");
    if (!locked.active()) GTEST_SKIP() << "this file system cannot make a directory undeletable";

    StatusSink events;
    // The record names only the held file; its removal fails, and the folder is warned about once.
    tess::clean_content_directories(instance, std::vector<std::string>{"mods/locked/held.jar"}, false, events);
    const std::vector<std::string> expected = {
        "AVISO: No se pudo eliminar completamente carpeta mods. La instalación continuará."};
    EXPECT_EQ(events.messages, expected);
    EXPECT_TRUE(fs::exists(instance / "mods/locked/held.jar"));
}

}  // namespace
