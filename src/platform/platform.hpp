// Everything the back end asks of the operating system: known folders, starting a process,
// opening a file with the default application. Windows code sits behind _WIN32 in the same
// files; the rest of the back end never calls the system for these.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "utils/result.hpp"

namespace tess::platform {

// Operating-system family of the build target: "windows" or "linux".
std::string_view os_family();

// The user's profile folder (FOLDERID_Profile; $HOME elsewhere).
std::optional<std::filesystem::path> home_dir();
// The user's Downloads folder (FOLDERID_Downloads; XDG download dir, else ~/Downloads).
std::optional<std::filesystem::path> downloads_dir();
// Roaming application data (FOLDERID_RoamingAppData; $XDG_DATA_HOME, else ~/.local/share).
std::optional<std::filesystem::path> roaming_app_data_dir();
// Segments that lead from the profile folder to the default Minecraft directory
// (AppData, Roaming, .minecraft on Windows; .minecraft elsewhere).
std::vector<std::string> minecraft_dir_segments();
// Full path of the running executable.
std::optional<std::filesystem::path> executable_path();

// An environment variable's raw value, or none when it is not set.
std::optional<std::string> get_env(const std::string& name);
// Sets an environment variable unless it is set already.
void set_env_if_unset(const std::string& name, const std::string& value);

// Asks the system to put a file's content on disk before it is renamed over another.
void sync_file_to_disk(const std::filesystem::path& path);

// Creates an empty file with the usual permissions unless something of that name exists:
// true when it was created, false when the name was taken, a failure otherwise.
Result<bool> create_new_file(const std::filesystem::path& path);

// Creates a file that must not exist yet, readable and writable by its owner only (whatever
// the umask), and writes the content. The failure text is the system's reason.
Status create_owner_only_file(const std::filesystem::path& path, std::string_view content);

// Finds a program by name on PATH.
std::optional<std::filesystem::path> find_program(std::string_view name);
// Starts a program detached from this process, with this process's environment and working
// directory; it is never waited for and leaves no zombie behind.
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);
// Opens a file or folder with the user's default application.
Status open_with_default_app(const std::filesystem::path& target);
// Starts the Minecraft Launcher for the given Minecraft directory (text): on Windows its
// launcher.exe there, else the Microsoft Store build; elsewhere minecraft-launcher on PATH.
Status start_minecraft_launcher(const std::string& minecraft_dir);

// The local wall-clock time of a moment.
std::tm local_time(std::time_t moment);

// One step of a folder listing: an entry, or the reason why the next entry could not be read.
struct ListedEntry {
    std::filesystem::path path;  // empty when `error` is set
    std::error_code error;
};

// Lists the entries of a folder ("." and ".." left out) in the order the system returns them.
// Fails with the system's reason only when the listing cannot be started. When reading the
// next entry fails, the failure is listed in its place and the listing goes on after it; only
// after several failures in a row is the rest given up.
Result<std::vector<ListedEntry>> list_directory(const std::filesystem::path& folder);

// Opens a file for reading as a descriptor (wide names on Windows), or the errno value.
Result<int> open_read_descriptor(const std::filesystem::path& path);
void close_descriptor(int descriptor);

// While alive, the calling thread converts multibyte text as UTF-8, whatever the process
// locale is (libarchive converts archive entry names through it). Does nothing on Windows,
// where names are read as UTF-8 or wide text directly.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale();
    ~Utf8ThreadLocale();
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    void* own_ = nullptr;
    void* previous_ = nullptr;
};

}  // namespace tess::platform
