// windows.h comes first: the other system headers rely on it.
// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <share.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cwctype>

#include "platform/file_system.hpp"
#include "platform/host_path.hpp"
#include "platform/platform.hpp"
#include "platform/self_replace.hpp"
#include "utils/path_join.hpp"
#include "utils/path_text.hpp"

namespace tess::platform {
namespace {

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
    std::string text = size ? std::string(buffer, size) : "error " + std::to_string(code);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace

std::string_view os_family() { return "windows"; }

std::optional<std::string> get_env(const std::string& name) {
    std::wstring wide = std::filesystem::path(name).wstring();
    DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    size = ::GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    value.resize(size);
    return reinterpret_cast<const char*>(std::filesystem::path(value).u8string().c_str());
}

void set_env_if_unset(const std::string& name, const std::string& value) {
    if (!get_env(name)) ::_putenv_s(name.c_str(), value.c_str());
}
std::optional<std::filesystem::path> home_dir() { return known_folder(FOLDERID_Profile); }
std::optional<std::filesystem::path> downloads_dir() { return known_folder(FOLDERID_Downloads); }
std::optional<std::filesystem::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }
std::vector<std::string> minecraft_dir_segments() { return {"AppData", "Roaming", ".minecraft"}; }

void sync_file_to_disk(const std::filesystem::path& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    ::FlushFileBuffers(file);
    ::CloseHandle(file);
}

std::optional<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    buffer.resize(n);
    return std::filesystem::path(buffer);
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
    std::wstring wide(name.begin(), name.end());
    wchar_t found[MAX_PATH];
    if (::SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr) == 0) return std::nullopt;
    return std::filesystem::path(found);
}

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::wstring command = L"\"" + program.wstring() + L"\"";
    for (const auto& a : args) command += L" " + std::filesystem::path(a).wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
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
    if (rc <= 32) return fail(last_error_text(::GetLastError()));
    return {};
}

Status start_minecraft_launcher(const std::string& minecraft_dir) {
    const std::string desktop_launcher = join_path(minecraft_dir, "launcher.exe");
    if (attributes_readable(path_from_text(desktop_launcher)))
        return start_detached(path_from_text(desktop_launcher), {});
    return start_detached("explorer.exe", {"shell:appsFolder\\Microsoft.4297127D64EC6_8wekyb3d8bbwe!Minecraft"});
}

std::tm local_time(std::time_t moment) {
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

Result<int> open_read_descriptor(const std::filesystem::path& path) {
    int fd = -1;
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
    if (!folder && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
    // A running program cannot be opened for writing, but the access check comes before the
    // sharing check: a sharing violation means the access itself is granted.
    DWORD access = folder ? FILE_ADD_FILE : GENERIC_WRITE;
    HANDLE handle = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(handle);
    return true;
}

Status make_executable_like(const std::filesystem::path&, const std::filesystem::path&) { return {}; }

Status replace_running_executable(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    std::filesystem::path aside = target;
    aside += ".old";
    // The file moved aside by an earlier update; still in use when that program runs.
    ::DeleteFileW(aside.c_str());
    if (!::MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING))
        return fail(last_error_text(::GetLastError()));
    if (!::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        DWORD code = ::GetLastError();
        ::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        return fail(last_error_text(code));
    }
    return {};
}

Utf8ThreadLocale::Utf8ThreadLocale() = default;
Utf8ThreadLocale::~Utf8ThreadLocale() = default;

}  // namespace tess::platform

namespace tess {

std::string join_path(std::string_view base, std::string_view child) { return windows_join(base, child); }

std::string path_text(const std::filesystem::path& path) {
    return lossy_utf8(reinterpret_cast<const char*>(path.u8string().c_str()));
}

std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool same_host_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto lower = [](std::wstring text) {
        std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
        return text;
    };
    return lower(a.wstring()) == lower(b.wstring());
}

}  // namespace tess
