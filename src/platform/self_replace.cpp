/*
 * Checks whether this process may write a file or folder, copies a model file's permission bits
 * with execute added, and moves a newly written program file into the place of the running one. A
 * separate Windows branch and POSIX branch are chosen at compile time. On Windows the write check
 * opens the file and takes a sharing violation as granted access. Replacement there moves the
 * target aside to "<target>.old", moves the new file in, and moves the old one back if that fails.
 * On POSIX the write check combines the mode bits with an effective-ID access query, and
 * replacement is a single rename.
 */
#include "platform/self_replace.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#endif

#include "platform/file_system.hpp"

namespace tess::platform {

#ifdef _WIN32

namespace {

// Asks the system for the message text of the code in a buffer the system allocates. Trailing line
// breaks are stripped and the number is appended, so code 5 gives "<text> (os error 5)". When no
// text is found the result is "error 5 (os error 5)".
std::string windows_error_text(DWORD code) {
    LPSTR buffer = nullptr;
    DWORD size =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text = size ? std::string(buffer, size) : "error " + std::to_string(code);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace

bool user_may_write(const std::filesystem::path& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The read-only attribute counts as a refusal only for files; for a folder the open below
    // decides.
    if (!folder && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
    // A running program cannot be opened for writing, but the access check comes before the
    // sharing check: a sharing violation means the access itself is granted.
    DWORD access = folder ? FILE_ADD_FILE : GENERIC_WRITE;
    HANDLE handle = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    // Any other failure, such as access denied or a missing file, counts as no permission.
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(handle);
    return true;
}

// Windows has no permission bits to copy, so this succeeds at once.
Status make_executable_like(const std::filesystem::path&, const std::filesystem::path&) { return {}; }

Status replace_running_executable(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    std::filesystem::path aside = target;
    aside += ".old";
    // The file moved aside by an earlier update; still in use when that program runs.
    ::DeleteFileW(aside.c_str());
    // The earlier delete is not checked; if an old copy is still there, MOVEFILE_REPLACE_EXISTING
    // tries to overwrite it and any failure is reported here.
    if (!::MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING))
        return fail(windows_error_text(::GetLastError()));
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has reached the disk.
    if (!::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        // Read before the move back, whose own error would otherwise replace it.
        DWORD code = ::GetLastError();
        ::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        return fail(windows_error_text(code));
    }
    return {};
}

#else

namespace {

// Checks the effective group first and then the supplementary groups. getgroups(0, nullptr) only
// returns the count, so it is called twice, and the second count bounds the loop.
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
    // For the superuser the owner, group and other classes do not apply: any write bit counts, so
    // a file with mode 0555 is refused even to root.
    if (me == 0) return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    // Only the first matching class decides: an owner without S_IWUSR is refused even when group
    // or others may write.
    if (info.st_uid == me) return (info.st_mode & S_IWUSR) != 0;
    if (in_my_groups(info.st_gid)) return (info.st_mode & S_IWGRP) != 0;
    return (info.st_mode & S_IWOTH) != 0;
}

}  // namespace

bool user_may_write(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (!bits_grant_write(info)) return false;
    // Adding or renaming entries in a folder needs both write and search permission.
    int wanted = S_ISDIR(info.st_mode) ? (W_OK | X_OK) : W_OK;
    // AT_EACCESS checks with the effective IDs, which also catches read-only mounts and access
    // lists that the mode bits do not show.
    return ::faccessat(AT_FDCWD, path.c_str(), wanted, AT_EACCESS) == 0;
}

Status make_executable_like(const std::filesystem::path& file, const std::filesystem::path& model) {
    struct stat info {};
    if (::stat(model.c_str(), &info) != 0) return fail(os_error_text(errno));
    // Special bits such as set-user-ID are dropped by the 0777 mask.
    mode_t mode = info.st_mode & 0777;
    // Each read bit is shifted onto the execute bit of the same class: 0644 gives 0644 | 0111 =
    // 0755, and 0640 gives 0640 | 0110 = 0750.
    mode |= (mode & 0444) >> 2;
    if (::chmod(file.c_str(), mode) != 0) return fail(os_error_text(errno));
    return {};
}

Status replace_running_executable(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    // rename swaps the name in one step within a file system. A program already running keeps
    // using the old file, which stays on disk until it is no longer open.
    if (::rename(replacement.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
    return {};
}

#endif

}  // namespace tess::platform
