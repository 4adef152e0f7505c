/*
 * Implements the platform layer and the host-path helpers for Linux with POSIX and C library
 * calls. Folder lookups read HOME and the XDG variables, and the Downloads folder also looks in
 * user-dirs.dirs. Programs are found on PATH and started through a double fork, so nothing ever
 * has to wait for them. The self-replace helpers decide write access from the mode bits and the
 * kernel, copy permissions, and rename the new program over the old one. Failures come back as the
 * system's text through os_error_text.
 */
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "platform/platform.hpp"
#include "platform/self_replace.hpp"
#include "utils/path_join.hpp"
#include "utils/path_text.hpp"

extern char** environ;

namespace tess::platform {
namespace {

// Failed reads of a folder listing in a row after which its remaining entries are given up.
constexpr int listing_failures_in_a_row = 8;

// Unlike get_env, an empty value counts as unset here, so the folder lookups never build a path
// from an empty text.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Reads XDG_DOWNLOAD_DIR from the user-dirs.dirs file ("$HOME/..." or an absolute path).
std::optional<std::filesystem::path> xdg_user_download_dir(const std::filesystem::path& home) {
    // The config folder defaults to ~/.config when XDG_CONFIG_HOME is unset or empty. When the
    // file is missing, getline fails at once and the result is none.
    std::filesystem::path config = env_value("XDG_CONFIG_HOME").value_or((home / ".config").string());
    std::ifstream file(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
        // Only lines that start with the key count, so comments and other keys are skipped.
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        // For example, XDG_DOWNLOAD_DIR="$HOME/Downloads" loses its quotes, and with home /home/a
        // it then becomes /home/a/Downloads.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) return std::filesystem::path(home.string() + value.substr(5));
        // A relative value is ignored, and the search goes on with the next line.
        if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
    }
    return std::nullopt;
}

}  // namespace

std::string_view os_family() { return "linux"; }

std::optional<std::string> get_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// An overwrite flag of 0 makes setenv keep any value that is already set, including an empty one.
void set_env_if_unset(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 0); }

std::optional<std::filesystem::path> home_dir() {
    if (auto home = env_value("HOME")) return std::filesystem::path(*home);
    return std::nullopt;
}

std::optional<std::filesystem::path> downloads_dir() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    if (auto dir = xdg_user_download_dir(*home)) return dir;
    // Without a usable user-dirs entry, ~/Downloads is assumed whether or not it exists.
    return *home / "Downloads";
}

std::optional<std::filesystem::path> roaming_app_data_dir() {
    // env_value never returns empty text, so front() is always valid here. A relative
    // XDG_DATA_HOME is ignored and the code falls back to ~/.local/share.
    if (auto data = env_value("XDG_DATA_HOME"); data && data->front() == '/') return std::filesystem::path(*data);
    if (auto home = home_dir()) return *home / ".local" / "share";
    return std::nullopt;
}

std::vector<std::string> minecraft_dir_segments() { return {".minecraft"}; }

void sync_file_to_disk(const std::filesystem::path& path) {
    // This is best effort: a file that cannot be opened is skipped, and fsync's result is ignored.
    // fsync also works on a read-only descriptor.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

Result<bool> create_new_file(const std::filesystem::path& path) {
    // O_EXCL makes the existence check and the creation one step, so two callers can never both
    // get true. The 0666 mode is reduced by the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        return fail(os_error_text(errno));
    }
    ::close(fd);
    return true;
}

Status create_owner_only_file(const std::filesystem::path& path, std::string_view content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_error_text(errno));
    // The mode given to open() passes through the umask; set it exactly.
    if (::fchmod(fd, 0600) != 0) {
        int err = errno;
        ::close(fd);
        return fail(os_error_text(err));
    }
    // write may take only part of the text or be interrupted by a signal, so it repeats on the
    // rest until everything is written.
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            int err = errno;
            ::close(fd);
            return fail(os_error_text(err));
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    // close is checked because a delayed write error can first show up there.
    if (::close(fd) != 0) return fail(os_error_text(errno));
    return {};
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    // /proc/self/exe is a link to the running program's file.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
    // A name containing a slash is taken as a path as it stands, without checking it.
    if (name.find('/') != std::string_view::npos) return std::filesystem::path(name);
    auto path = env_value("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = *path;
    while (true) {
        auto colon = rest.find(':');
        // An empty PATH entry stands for the current folder. For example, PATH "/usr/bin::/bin"
        // tries ./name second.
        std::string_view dir = rest.substr(0, colon);
        std::filesystem::path candidate =
            std::filesystem::path(dir.empty() ? "." : std::string(dir)) / std::string(name);
        // A folder can carry the execute bit too, so folders are excluded.
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    // Double fork: the intermediate child exits at once and is reaped here, so the program is
    // adopted by init and never becomes our zombie. A pipe carries an exec failure back.
    int pipe_fds[2];
    // O_CLOEXEC on both ends means a successful execve closes the grandchild's write end, so the
    // parent's read sees end of file instead of blocking.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));

    // The argument vector is built before forking, so the children only make system calls.
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t child = ::fork();
    if (child < 0) {
        int err = errno;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return fail(std::strerror(err));
    }
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild < 0) {
            int err = errno;
            (void)!::write(pipe_fds[1], &err, sizeof err);
            ::_exit(1);
        }
        if (grandchild == 0) {
            ::execve(program.c_str(), argv.data(), environ);
            int err = errno;
            (void)!::write(pipe_fds[1], &err, sizeof err);
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    int status = 0;
    // Only the intermediate child is waited for, and it exits as soon as it has forked.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    int exec_error = 0;
    ssize_t got;
    // read returns once every write end is closed. It gets 0 bytes when the exec succeeded, or the
    // errno value that either child wrote when its fork or exec failed.
    while ((got = ::read(pipe_fds[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {}
    ::close(pipe_fds[0]);
    // Anything short of a whole int counts as success.
    if (got == static_cast<ssize_t>(sizeof exec_error)) return fail(std::strerror(exec_error));
    return {};
}

Status open_with_default_app(const std::filesystem::path& target) {
    auto opener = find_program("xdg-open");
    if (!opener) return fail("xdg-open not found");
    return start_detached(*opener, {target.string()});
}

// The Minecraft directory plays no part on this system.
Status start_minecraft_launcher(const std::string&) {
    auto program = find_program("minecraft-launcher");
    if (!program) return fail("Minecraft Launcher not found: no minecraft-launcher program on PATH");
    return start_detached(*program, {});
}

std::tm local_time(std::time_t moment) {
    std::tm local{};
    // localtime_r fills the caller's struct rather than a shared one, so calls from several
    // threads do not clash.
    localtime_r(&moment, &local);
    return local;
}

Result<int> open_read_descriptor(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor from leaking into programs started later.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    return fd;
}

void close_descriptor(int descriptor) { ::close(descriptor); }

// ---- replacing the running program --------------------------------------------------------

namespace {

// The effective group is checked first because getgroups may not include it. The first getgroups
// call only asks for the count.
bool in_my_groups(gid_t group) {
    if (group == ::getegid()) return true;
    int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    count = ::getgroups(count, groups.data());
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    }
    return false;
}

bool bits_grant_write(const struct stat& info) {
    uid_t me = ::geteuid();
    // For root, the bits are only checked for the presence of any write bit.
    if (me == 0) return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    // As in the kernel's own check, the owner class is decided first. An owner without S_IWUSR is
    // refused even when group or others may write.
    if (info.st_uid == me) return (info.st_mode & S_IWUSR) != 0;
    if (in_my_groups(info.st_gid)) return (info.st_mode & S_IWGRP) != 0;
    return (info.st_mode & S_IWOTH) != 0;
}

}  // namespace

bool user_may_write(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (!bits_grant_write(info)) return false;
    // Adding an entry to a folder needs both write and search permission.
    int wanted = S_ISDIR(info.st_mode) ? (W_OK | X_OK) : W_OK;
    // AT_EACCESS checks with the effective IDs. This also catches what the mode bits cannot show,
    // such as a read-only mount or an ACL.
    return ::faccessat(AT_FDCWD, path.c_str(), wanted, AT_EACCESS) == 0;
}

Status make_executable_like(const std::filesystem::path& file, const std::filesystem::path& model) {
    struct stat info {};
    if (::stat(model.c_str(), &info) != 0) return fail(os_error_text(errno));
    mode_t mode = info.st_mode & 0777;
    // Each read bit adds the execute bit of its own class. For example, a model of 0640 gives 0640
    // | 0110 = 0750.
    mode |= (mode & 0444) >> 2;
    if (::chmod(file.c_str(), mode) != 0) return fail(os_error_text(errno));
    return {};
}

Status replace_running_executable(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    // rename swaps the name in one step, and the running process keeps its open copy of the old
    // file. Both paths must be on the same file system.
    if (::rename(replacement.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
    return {};
}

Result<std::vector<ListedEntry>> list_directory(const std::filesystem::path& folder) {
    DIR* stream = ::opendir(folder.c_str());
    if (stream == nullptr) return fail(os_error_text(errno));
    std::vector<ListedEntry> entries;
    for (int failures_in_a_row = 0; failures_in_a_row < listing_failures_in_a_row;) {
        // readdir returns null both at the end of the folder and on failure. Only errno tells them
        // apart, so it is cleared first.
        errno = 0;
        const struct dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno == 0) break;
            entries.push_back({{}, std::error_code(errno, std::generic_category())});
            ++failures_in_a_row;
            continue;
        }
        // The cap counts only failures in a row. A readdir that keeps failing ends the loop after
        // 8 tries, while scattered failures do not.
        failures_in_a_row = 0;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({folder / name, {}});
    }
    ::closedir(stream);
    return entries;
}

Utf8ThreadLocale::Utf8ThreadLocale() {
    // With a null base, the categories outside LC_CTYPE come from the POSIX locale. If C.UTF-8 is
    // unavailable, nothing changes and the destructor does nothing.
    locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) return;
    own_ = utf8;
    // uselocale returns the thread's previous locale, which may be the global one. The destructor
    // restores it before freeing the owned locale.
    previous_ = ::uselocale(utf8);
}

Utf8ThreadLocale::~Utf8ThreadLocale() {
    if (own_ == nullptr) return;
    ::uselocale(static_cast<locale_t>(previous_));
    ::freelocale(static_cast<locale_t>(own_));
}

}  // namespace tess::platform

namespace tess {

std::string join_path(std::string_view base, std::string_view child) { return posix_join(base, child); }

// Linux names are raw bytes, so any bytes that are not valid UTF-8 are replaced.
std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::filesystem::path path_from_text(std::string_view text) { return std::filesystem::path(std::string(text)); }

// Paths are compared element by element and case-sensitively.
bool same_host_path(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }

}  // namespace tess
