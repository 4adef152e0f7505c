// What every player journey needs: a fresh home, an X server, WebKitWebDriver, the local stand-ins
// of Modrinth, the loader meta services, Mojang's manifest and the update manifest, and stand-in
// programs on PATH for the Minecraft Launcher and the desktop's "open with" (xdg-open), which
// only write down that they ran. The installer's window is driven through WebDriver as a player
// would: it reads what the page shows, clicks the buttons by their labels and types keys.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/local_server.hpp"
#include "support/modrinth_standin.hpp"
#include "support/sample_pack.hpp"
#include "support/temp_dir.hpp"
#include "utils/json.hpp"
#include "window/webdriver.hpp"
#include "window/x_display.hpp"

namespace tess::e2e {

using namespace std::chrono_literals;
// What the page answers, compared without regard to the order of object members.
using Value = nlohmann::json;

inline constexpr const char* window_title = "Instalador Modpack - Tessarine";
inline constexpr const char* folder_dialog_title = "Selecciona la carpeta de instalación";

// One start of the installer, driven through one WebDriver session.
class InstallerWindow {
public:
    // `screens` names the journey's screenshots: <prefix>-<NN>-<screen>.png, numbered on from
    // `*counter`.
    InstallerWindow(testing::WebDriverServer& driver, const std::filesystem::path& program,
                    const std::vector<std::string>& args, std::string screens_prefix, int* counter);

    bool ok() const { return session_.ok(); }
    const std::string& failure() const { return session_.failure(); }

    // Runs the body in the page as an async function; a script that throws fails the test.
    Value run(const std::string& body, const Json& args = Json::array());
    // Everything the page shows as text.
    std::string text();
    // The text of the alerts on the page (the error box, notices with role "alert").
    std::string alerts();
    // The label of the navigation bar's primary button, "" when there is no navigation bar.
    std::string primary_label();

    // Waits until the page shows the text.
    ::testing::AssertionResult wait_for_text(const std::string& text, std::chrono::milliseconds limit = 60s);
    // Waits until the page no longer shows the text.
    ::testing::AssertionResult wait_without_text(const std::string& text, std::chrono::milliseconds limit = 60s);
    // Waits until the primary button carries the label.
    ::testing::AssertionResult wait_for_primary(const std::string& label, std::chrono::milliseconds limit = 60s);
    // Clicks the first enabled button whose text (or the text of one of its parts) is exactly the
    // label, once there is one.
    ::testing::AssertionResult click(const std::string& label, std::chrono::milliseconds limit = 60s);
    // Presses keys as WebDriver key actions: each entry is one key, held down until all are down.
    ::testing::AssertionResult press(const std::vector<std::string>& keys);

    // Starts recording every percentage the progress screen shows; read with seen_percentages().
    void record_percentages();
    std::vector<double> seen_percentages();

    // Saves what the window shows as the journey's next screenshot.
    void screenshot(const std::string& screen);

    // Once the window has gone (the installer closed it), ends the session and waits for the
    // program to end: the driver's next session must not meet the last one's ending program.
    ::testing::AssertionResult wait_until_closed(testing::XvfbDisplay& display, std::chrono::milliseconds limit = 60s);
    // Closes the window as its close button would, and waits for it to go.
    void close(testing::XvfbDisplay& display);
    // Ends the session when the program ends by itself (a relaunch), and waits for it to end.
    ::testing::AssertionResult end_session(std::chrono::milliseconds limit = 60s);

private:
    testing::WebDriverServer& driver_;
    testing::WebDriverSession session_;
    std::string screens_prefix_;
    int* counter_;
};

// The path under /files/ at which the Modrinth stand-in serves a listed file of a version.
std::string listed_file_path(const std::string& version, const std::string& path);
// A Minecraft directory as the Minecraft Launcher leaves it: launcher_profiles.json with the
// player's own profiles, and a `versions` folder.
void prepare_minecraft(const std::filesystem::path& directory);
Json read_json(const std::filesystem::path& file);
// The profiles of launcher_profiles.json whose gameDir is the instance folder.
std::vector<Json> instance_profiles(const std::filesystem::path& minecraft);

// The fixture of every journey: SetUp gives a fresh home and the servers; TearDown stops them.
class Journey : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The installer's options that point every service at the stand-ins.
    std::vector<std::string> installer_args() const;
    // Starts the installer (the build's own unless another program is given).
    std::unique_ptr<InstallerWindow> open_installer(const std::filesystem::path& program = TESSARINE_INSTALLER_PATH);

    // A pack version on the Modrinth stand-in: its archive, returned, is "Tessarine-<version>.mrpack".
    std::string publish(const testing::SamplePack& pack, std::optional<std::string> changelog = std::nullopt);
    // The requests for listed files of a version that reached the stand-in since `from` (an index
    // into its request log), as the paths inside the pack.
    std::vector<std::string> fetched_listed_files(const std::string& version, std::size_t from = 0) const;

    // The lines the stand-in programs wrote: "minecraft-launcher" and "xdg-open".
    std::vector<std::string> recorded(const std::string& program) const;
    // The log files of the installer's runs in this home.
    std::vector<std::filesystem::path> log_files() const;

    // Chooses a folder in the directory screen's folder dialog ("Explorar"), typing its path as
    // a player would.
    void choose_folder(InstallerWindow& window, const std::filesystem::path& folder);
    // A first start that installs the latest version into the default Minecraft directory, from
    // the launcher choice to the result screen, and closes the window.
    void install_through_window(bool with_screenshots = false);

    // Saves the whole X screen (windows the driver does not reach) as the journey's next
    // screenshot.
    void screenshot_screen(const std::string& screen);

    // The update manifest the stand-in serves at /updater.json (none: 404), and files beside it.
    void serve_update(const std::string& manifest, std::map<std::string, std::string> files = {});
    std::string updates_url(const std::string& path) const { return updates_.url(path); }

    std::string skip_reason_;
    testing::TempDir root_;
    std::filesystem::path home_ = root_ / "home";
    std::filesystem::path minecraft_ = home_ / ".minecraft";
    std::filesystem::path instance_ = minecraft_ / "instances" / "tessarine";
    std::filesystem::path temp_ = root_ / "tmp";  // TMPDIR of the installer
    std::filesystem::path bin_ = root_ / "bin";   // stand-in programs, first on PATH
    testing::ModrinthStandin modrinth_;
    std::unique_ptr<testing::XvfbDisplay> display_;
    std::unique_ptr<testing::WebDriverServer> driver_;
    int screens_ = 0;

private:
    testing::LocalServer updates_;
    mutable std::mutex updates_mutex_;
    std::string update_manifest_;
    std::map<std::string, std::string> update_files_;
};

// The modpack's Modrinth project ID, which names the loader version and its folder.
inline constexpr const char* project_id = "tSsRn8pk";

}  // namespace tess::e2e
