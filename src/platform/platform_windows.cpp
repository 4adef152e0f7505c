// windows.h defines what the other system headers build on, so it comes first.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "platform/platform.hpp"
#include "platform/self_replace.hpp"
#include "utils/path_join.hpp"
#include "utils/path_text.hpp"

namespace tess::platform {
namespace {

// Failed reads of a folder listing in a row after which its remaining entries are given up.
constexpr int listing_failures_in_a_row = 8;

// The buffer is freed on every path, because the shell may allocate it even when the call fails.
// CoTaskMemFree accepts null.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(hr) && raw != nullptr) result = std::filesystem::path(std::wstring(raw));
    ::CoTaskMemFree(raw);
    return result;
}

std::string last_error_text(DWORD code) {
    LPSTR buffer = nullptr;
    DWORD size =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    // Unknown codes fall back to a bare number. For example, 12345 gives "error 12345 (os error
    // 12345)".
    std::string text = size ? std::string(buffer, size) : "error " + std::to_string(code);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}

// UTF-8 text as UTF-16, without passing through the ANSI code page. Invalid UTF-8 gives none.
std::optional<std::wstring> utf8_to_wide(std::string_view text) {
    // A zero-length input makes the conversion function return 0, which would otherwise read as a
    // failure.
    if (text.empty()) return std::wstring();
    const int length = static_cast<int>(text.size());
    // The first call only measures the UTF-16 length. MB_ERR_INVALID_CHARS makes invalid bytes
    // fail the call instead of becoming replacement characters.
    int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), size);
    return wide;
}

// UTF-16 text as UTF-8. Invalid UTF-16 (a lone surrogate) gives none.
std::optional<std::string> wide_to_utf8(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    const int length = static_cast<int>(wide.size());
    // This uses the same two-step pattern as utf8_to_wide. WC_ERR_INVALID_CHARS turns a lone
    // surrogate into a failure.
    int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace

std::string_view os_family() { return "windows"; }

// A value that is not valid UTF-16 counts as not set: it cannot be handed on as text.
std::optional<std::string> get_env(const std::string& name) {
    auto wide_name = utf8_to_wide(name);
    if (!wide_name) return std::nullopt;
    // The size asked for includes the terminating NUL, so a set variable, even an empty one,
    // never gives 0.
    DWORD size = ::GetEnvironmentVariableW(wide_name->c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    // The second call returns the length without the terminating NUL, so resize drops it.
    size = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), size);
    value.resize(size);
    return wide_to_utf8(value);
}

void set_env_if_unset(const std::string& name, const std::string& value) {
    auto wide_name = utf8_to_wide(name);
    auto wide_value = utf8_to_wide(value);
    // A name that is empty, or a name or value that is not valid UTF-8, is ignored.
    if (!wide_name || !wide_value || wide_name->empty()) return;
    // A nonzero size means the variable exists, even if it is empty, so it is left alone.
    if (::GetEnvironmentVariableW(wide_name->c_str(), nullptr, 0) != 0) return;
    if (wide_value->empty()) {
        // The C runtime's copy cannot hold an empty value (_wputenv_s would remove the
        // variable), so an empty one is set in the process environment only, which is where
        // get_env and started programs look.
        ::SetEnvironmentVariableW(wide_name->c_str(), L"");
    } else {
        // Sets both the C runtime's copy and the process environment.
        ::_wputenv_s(wide_name->c_str(), wide_value->c_str());
    }
}
std::optional<std::filesystem::path> home_dir() { return known_folder(FOLDERID_Profile); }
std::optional<std::filesystem::path> downloads_dir() { return known_folder(FOLDERID_Downloads); }
std::optional<std::filesystem::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }
// Joined under the profile folder, these segments lead to AppData\Roaming\.minecraft.
std::vector<std::string> minecraft_dir_segments() { return {"AppData", "Roaming", ".minecraft"}; }

void sync_file_to_disk(const std::filesystem::path& path) {
    // FlushFileBuffers needs a handle with write access. A failure to open the file is ignored.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    ::FlushFileBuffers(file);
    ::CloseHandle(file);
}

Result<bool> create_new_file(const std::filesystem::path& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        // CREATE_NEW fails when the name exists, and either error code counts as "taken".
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
        return fail(last_error_text(error));
    }
    ::CloseHandle(file);
    return true;
}

// The file takes the access rules of its folder, as any file the user creates there; the
// folders this is used in belong to the user.
Status create_owner_only_file(const std::filesystem::path& path, std::string_view content) {
    // Share mode 0 keeps every other open out until the handle is closed.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(last_error_text(::GetLastError()));
    while (!content.empty()) {
        // WriteFile takes a DWORD count, so the text is written in pieces of at most 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, content.data(), chunk, &written, nullptr)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            return fail(last_error_text(error));
        }
        // A write may cover only part of the piece, so the loop carries on with whatever remains.
        content.remove_prefix(written);
    }
    if (!::CloseHandle(file)) return fail(last_error_text(::GetLastError()));
    return {};
}

std::optional<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    // The buffer holds MAX_PATH characters, and the returned count excludes the NUL.
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    buffer.resize(n);
    return std::filesystem::path(buffer);
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
    std::wstring wide(name.begin(), name.end());
    wchar_t found[MAX_PATH];
    // SearchPathW looks in the system's usual places, PATH among them, and adds .exe when the name
    // has no extension.
    if (::SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr) == 0) return std::nullopt;
    return std::filesystem::path(found);
}

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    // The program path is quoted so that spaces in it do not split it.
    std::wstring command = L"\"" + program.wstring() + L"\"";
    for (const auto& a : args) command += L" " + std::filesystem::path(a).wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // No handles are inherited, and the null environment and folder arguments make the child take
    // this process's environment and working folder.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        return fail(last_error_text(::GetLastError()));
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return {};
}

Status open_with_default_app(const std::filesystem::path& target) {
    auto rc =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW signals failure with a value of 32 or less.
    if (rc <= 32) return fail(last_error_text(::GetLastError()));
    return {};
}

Status start_minecraft_launcher(const std::string& minecraft_dir) {
    const std::string desktop_launcher = join_path(minecraft_dir, "launcher.exe");
    // A launcher.exe inside the Minecraft directory is preferred when its attributes can be read.
    if (attributes_readable(path_from_text(desktop_launcher)))
        return start_detached(path_from_text(desktop_launcher), {});
    // Otherwise, explorer.exe is given the Store launcher's application identifier and starts it.
    return start_detached("explorer.exe", {"shell:appsFolder\\Microsoft.4297127D64EC6_8wekyb3d8bbwe!Minecraft"});
}

std::tm local_time(std::time_t moment) {
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

Result<int> open_read_descriptor(const std::filesystem::path& path) {
    int fd = -1;
    // _SH_DENYNO lets others read and write the file meanwhile, and _O_BINARY stops line-end
    // translation.
    if (::_wsopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0 || fd < 0)
        return fail(os_error_text(errno));
    return fd;
}

void close_descriptor(int descriptor) { ::_close(descriptor); }

// ---- replacing the running program --------------------------------------------------------


bool user_may_write(const std::filesystem::path& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The read-only attribute blocks writing to a file but not adding entries to a folder, so only
    // files are refused here.
    if (!folder && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
    // A running program cannot be opened for writing, but the access check comes before the
    // sharing check: a sharing violation means the access itself is granted.
    DWORD access = folder ? FILE_ADD_FILE : GENERIC_WRITE;
    // FILE_ADD_FILE is the right to create a file in a folder. FILE_FLAG_BACKUP_SEMANTICS is
    // needed to open a folder handle at all.
    HANDLE handle = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    // Any error other than a sharing violation means the access itself was refused.
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(handle);
    return true;
}

// There is nothing to set on this system, so it succeeds without touching either file.
Status make_executable_like(const std::filesystem::path&, const std::filesystem::path&) { return {}; }

Status replace_running_executable(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    std::filesystem::path aside = target;
    aside += ".old";
    // The file moved aside by an earlier update; still in use when that program runs.
    ::DeleteFileW(aside.c_str());
    // A running program may be renamed but not overwritten, so it is moved aside to "<target>.old"
    // first.
    if (!::MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING))
        return fail(last_error_text(::GetLastError()));
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
    if (!::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        DWORD code = ::GetLastError();
        ::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        return fail(last_error_text(code));
    }
    return {};
}

Result<std::vector<ListedEntry>> list_directory(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW found{};
    // The pattern "*" matches every entry, and the first match arrives together with the search
    // handle.
    HANDLE search = ::FindFirstFileW((folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A folder with no match at all gives an empty listing, not a failure.
        if (error == ERROR_FILE_NOT_FOUND) return std::vector<ListedEntry>{};
        return fail(last_error_text(error));
    }
    std::vector<ListedEntry> entries;
    int failures_in_a_row = 0;
    bool have_entry = true;
    while (failures_in_a_row < listing_failures_in_a_row) {
        if (have_entry) {
            // The first entry comes from FindFirstFileW, so the loop handles it before calling
            // FindNextFileW.
            failures_in_a_row = 0;
            const std::wstring_view name = found.cFileName;
            if (name != L"." && name != L"..") entries.push_back({folder / std::wstring(name), {}});
        }
        if (::FindNextFileW(search, &found)) {
            have_entry = true;
            continue;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_NO_MORE_FILES) break;
        // A failed step is listed and the search is tried again. Eight failures in a row end it.
        entries.push_back({{}, std::error_code(static_cast<int>(error), std::system_category())});
        have_entry = false;
        ++failures_in_a_row;
    }
    ::FindClose(search);
    return entries;
}

// No locale change is needed on Windows, so both do nothing and own_ stays null.
Utf8ThreadLocale::Utf8ThreadLocale() = default;
Utf8ThreadLocale::~Utf8ThreadLocale() = default;

}  // namespace tess::platform

namespace tess {

std::string join_path(std::string_view base, std::string_view child) { return windows_join(base, child); }

std::string path_text(const std::filesystem::path& path) {
    // u8string gives UTF-8 from the wide name, and lossy_utf8 then replaces anything that is not
    // valid.
    return lossy_utf8(reinterpret_cast<const char*>(path.u8string().c_str()));
}

std::filesystem::path path_from_text(std::string_view text) {
    // The path is built from char8_t so the text is read as UTF-8 rather than through the ANSI
    // code page.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool same_host_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto lower = [](std::wstring text) {
        // towlower maps one wchar_t at a time. For example, "C:\Games" and "c:\GAMES" compare
        // equal.
        std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
        return text;
    };
    return lower(a.wstring()) == lower(b.wstring());
}

}  // namespace tess
