#include "e2e/journey.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "support/fixtures.hpp"

namespace tess::e2e {
namespace {

using testing::read_text;
using testing::write_text;

// The key whose value in a WebDriver /element answer names the found element; click() reads it to
// build the element's /click path.
constexpr const char* element_key = "element-6066-11e4-a52e-4f735466cecf";

// Decodes base64 by adding 6 bits for each alphabet character and writing out a byte whenever 8 or
// more bits are pending. Characters outside the alphabet, such as '=' padding and line breaks, are
// skipped, and leftover bits are dropped. For example, "TWFu" gives 77, 97 and 110, which is
// "Man".
std::string from_base64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    int value = 0, bits = -8;
    for (char c : text) {
        auto index = alphabet.find(c);
        if (index == std::string::npos) continue;
        value = (value << 6) + static_cast<int>(index);
        bits += 6;
        if (bits >= 0) {
            bytes.push_back(static_cast<char>((value >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return bytes;
}

// A program on PATH that only writes down that it ran, with its arguments, one line per run.
void write_recording_program(const std::filesystem::path& program, const std::filesystem::path& record) {
    // Each run appends one line, "started" followed by its arguments, to the record file.
    // Journey::recorded splits that file back into lines.
    write_text(program, "#!/bin/sh\nprintf '%s\\n' \"started $*\" >> '" + record.string() + "'\n");
    // The script must be executable for the installer to run it when it looks the name up on PATH.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec);
}

// Makes the label an XPath string literal by wrapping it in single quotes.
std::string quoted_for_xpath(const std::string& text) { return "'" + text + "'"; }

// Runs the check at least once, even with a zero limit. It then polls every 100 ms until the check
// passes or the deadline has passed after a failed check.
template <typename Check>
::testing::AssertionResult wait_until(std::chrono::milliseconds limit, Check check) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (check()) return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= deadline) return ::testing::AssertionFailure();
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// InstallerWindow

InstallerWindow::InstallerWindow(testing::WebDriverServer& driver, const std::filesystem::path& program,
                                 const std::vector<std::string>& args, std::string screens_prefix, int* counter)
    : driver_(driver), session_(driver, program, args), screens_prefix_(std::move(screens_prefix)), counter_(counter) {
    // A script timeout of 120000 ms (two minutes) lets run() await long page work. It is set only
    // when the session started.
    if (session_.ok()) (void)session_.post("/timeouts", {{"script", 120000}});
}

// A failed script is a non-fatal test failure, and the caller then gets a null Value. A good
// result is turned into a Value by dumping and re-parsing it.
Value InstallerWindow::run(const std::string& body, const Json& args) {
    auto result = session_.run(body, args);
    EXPECT_TRUE(result.ok()) << (result ? "" : result.error());
    return result ? Value::parse(result->dump()) : Value();
}

// Gives "" when the page has no body yet, the script fails, or the answer is not a string, so the
// wait loops simply poll again.
std::string InstallerWindow::text() {
    auto result = session_.run("return document.body ? document.body.innerText : '';");
    return result && result->is_string() ? result->get<std::string>() : std::string();
}

std::string InstallerWindow::alerts() {
    auto result = session_.run(
        "return [...document.querySelectorAll('[role=alert]')].map((e) => e.innerText.trim()).join('\\n');");
    return result && result->is_string() ? result->get<std::string>() : std::string();
}

// Finds the first button whose text is "Atrás" and takes the last button among its parent's
// children. With no "Atrás" button the answer is "".
std::string InstallerWindow::primary_label() {
    // The navigation bar holds "Atrás" and, last, the primary button.
    auto result = session_.run(R"js(
        const back = [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Atrás');
        if (!back) return '';
        const buttons = back.parentElement.querySelectorAll('button');
        return buttons[buttons.length - 1].innerText.trim();
    )js");
    return result && result->is_string() ? result->get<std::string>() : std::string();
}

::testing::AssertionResult InstallerWindow::wait_for_text(const std::string& wanted, std::chrono::milliseconds limit) {
    std::string seen;
    // `seen` keeps the last text read so that a timeout can show what the page showed instead.
    if (wait_until(limit, [&] { return (seen = text()).find(wanted) != std::string::npos; })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the page never showed \"" << wanted << "\"; it shows:\n" << seen;
}

::testing::AssertionResult InstallerWindow::wait_without_text(const std::string& unwanted,
                                                              std::chrono::milliseconds limit) {
    std::string seen;
    if (wait_until(limit, [&] { return (seen = text()).find(unwanted) == std::string::npos; })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the page still shows \"" << unwanted << "\":\n" << seen;
}

::testing::AssertionResult InstallerWindow::wait_for_primary(const std::string& label,
                                                             std::chrono::milliseconds limit) {
    std::string seen;
    // The label must match exactly. The failure message reads the page text once more, after the
    // wait.
    if (wait_until(limit, [&] { return (seen = primary_label()) == label; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the primary button reads \"" << seen << "\", not \"" << label
                                         << "\"; the page shows:\n"
                                         << text();
}

::testing::AssertionResult InstallerWindow::click(const std::string& label, std::chrono::milliseconds limit) {
    // A button labelled so, or a card-like button whose name (one of its parts) reads so.
    const std::string quoted = quoted_for_xpath(label);
    // Matches an enabled button whose whole normalized text, or the text of any element inside it,
    // equals the label. The first such button in document order is clicked.
    const std::string xpath =
        "//button[(normalize-space(.)=" + quoted + " or .//*[normalize-space(.)=" + quoted + "]) and not(@disabled)]";
    std::string last_error;
    auto clicked = wait_until(limit, [&] {
        auto found = session_.post("/element", {{"using", "xpath"}, {"value", xpath}});
        if (!found) {
            last_error = found.error();
            return false;
        }
        // A lookup answer without the element key gives an empty id, so the click fails and the
        // loop retries.
        auto done = session_.post("/element/" + found->value(element_key, "") + "/click", Json::object());
        if (done) return true;
        last_error = done.error();
        // A button that closes the window ("Cerrar") may end the session while its click is
        // answered: the click did its work when the session is gone afterwards.
        auto still = session_.get("/title");
        // `rfind(…, 0) == 0` tests for a prefix. Only a failed /title whose error begins "invalid
        // session id" turns a failed click into success.
        return !still && still.error().rfind("invalid session id", 0) == 0;
    });
    if (clicked) return clicked;
    return ::testing::AssertionFailure() << "no button \"" << label << "\" could be clicked (" << last_error
                                         << "); the page shows:\n"
                                         << text();
}

::testing::AssertionResult InstallerWindow::press(const std::vector<std::string>& keys) {
    // Key-downs follow the given order and key-ups the reverse. For example, {Control, "a"} gives
    // down Control, down a, up a, up Control.
    Json steps = Json::array();
    for (const auto& key : keys) steps.push_back({{"type", "keyDown"}, {"value", key}});
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) steps.push_back({{"type", "keyUp"}, {"value", *key}});
    Json actions = {{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}})}};
    auto done = session_.post("/actions", actions);
    if (!done) return ::testing::AssertionFailure() << "the keys were not pressed: " << done.error();
    return ::testing::AssertionSuccess();
}

// Installs a MutationObserver in the page. Only mutations trigger a reading, so a percentage shown
// before this call is caught only if the page changes again. A text node counts only if all of it
// is a number followed by "%", such as "42%" or "-3.5%". A value equal to the last recorded one is
// not pushed again.
void InstallerWindow::record_percentages() {
    run(R"js(
        window.__seenPercentages = [];
        const read = () => {
          const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const match = /^(-?\d+(?:\.\d+)?)%$/.exec(node.data.trim());
            const seen = window.__seenPercentages;
            if (match && seen[seen.length - 1] !== Number(match[1])) seen.push(Number(match[1]));
          }
        };
        new MutationObserver(read).observe(document.body, { subtree: true, childList: true, characterData: true });
        return null;
    )js");
}

std::vector<double> InstallerWindow::seen_percentages() {
    // `|| []` gives an empty list when record_percentages was never called in this page.
    Value seen = run("return window.__seenPercentages || [];");
    std::vector<double> values;
    for (const auto& value : seen) values.push_back(value.get<double>());
    return values;
}

void InstallerWindow::screenshot(const std::string& screen) {
    // The page's transitions (the progress bar filling, a notice fading in) come to rest first.
    std::this_thread::sleep_for(400ms);
    auto shot = session_.get("/screenshot");
    ASSERT_TRUE(shot.ok() && shot->is_string()) << "no screenshot: " << (shot ? shot->dump() : shot.error());
    std::string png = from_base64(shot->get<std::string>());
    // A PNG file starts with one byte followed by "PNG", so bytes 1 to 3 confirm that the decoded
    // data is an image.
    ASSERT_EQ(png.substr(1, 3), "PNG");
    // The counter is shared with the Journey through the pointer, so window shots and whole-screen
    // shots never reuse a number.
    const int index = ++*counter_;
    std::ostringstream name;
    // Numbers below 10 get a leading zero. For example, prefix "Update" with index 3 and screen
    // "modpack" gives "Update-03-modpack.png", which keeps ten or more shots in sorted order.
    name << screens_prefix_ << '-' << (index < 10 ? "0" : "") << index << '-' << screen << ".png";
    std::filesystem::create_directories(TESSARINE_E2E_SCREENS_DIR);
    const auto file = std::filesystem::path(TESSARINE_E2E_SCREENS_DIR) / name.str();
    std::ofstream(file, std::ios::binary) << png;
}

::testing::AssertionResult InstallerWindow::wait_until_closed(testing::XvfbDisplay& display,
                                                              std::chrono::milliseconds limit) {
    // A window counts as the installer's when its title begins with window_title. The wait ends
    // only when no such window is left on the display.
    auto gone = wait_until(limit, [&] {
        for (const auto& window : display.windows()) {
            if (window.title.rfind(window_title, 0) == 0) return false;
        }
        return true;
    });
    if (!gone) {
        // The session is ended even on failure, so it does not linger into the next test.
        session_.end();
        return ::testing::AssertionFailure() << "the installer's window is still open";
    }
    return end_session(limit);
}

::testing::AssertionResult InstallerWindow::end_session(std::chrono::milliseconds limit) {
    session_.end();
    // The wait ends when the driver reports no running browser, meaning the installer process has
    // exited.
    if (!wait_until(limit, [&] { return driver_.browsers().empty(); }))
        return ::testing::AssertionFailure() << "the installer went on after its window closed";
    return ::testing::AssertionSuccess();
}

void InstallerWindow::close(testing::XvfbDisplay& display) {
    for (const auto& window : display.windows()) {
        // Every window with the installer's title prefix is asked to close, as the window
        // manager's close button would.
        if (window.title.rfind(window_title, 0) == 0) display.request_close(window.id);
    }
    EXPECT_TRUE(wait_until_closed(display));
}

// ---------------------------------------------------------------------------------------------
// Journey

void Journey::SetUp() {
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(temp_);
    std::filesystem::create_directories(root_ / "recorded");
    write_recording_program(bin_ / "minecraft-launcher", root_ / "recorded" / "minecraft-launcher");
    write_recording_program(bin_ / "xdg-open", root_ / "recorded" / "xdg-open");

    // Screenshots of an earlier run of this journey would mix with this run's.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The error_code overload lets a missing screenshot folder give an empty listing instead of
    // throwing.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(TESSARINE_E2E_SCREENS_DIR, ec)) {
        // Only files that begin with "<test name>-" are removed, so other journeys' screenshots
        // stay.
        if (entry.path().filename().string().rfind(test + "-", 0) == 0) std::filesystem::remove(entry.path(), ec);
    }

    modrinth_.start();
    // The handler runs on the server's threads while serve_update can change the manifest from the
    // test thread, hence the shared mutex.
    updates_.routes().Get("/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(updates_mutex_);
        const std::string name = req.matches[1].str();
        // With an empty manifest, "updater.json" falls through to the file map and, if not found
        // there, to 404.
        if (name == "updater.json" && !update_manifest_.empty()) {
            res.set_content(update_manifest_, "application/json");
        } else if (auto file = update_files_.find(name); file != update_files_.end()) {
            res.set_content(file->second, "application/octet-stream");
        } else {
            res.status = 404;
            res.set_content("Not Found", "text/plain");
        }
    });
    updates_.start();

    display_ = std::make_unique<testing::XvfbDisplay>();
    // GTEST_SKIP in SetUp skips the test body. TearDown still runs and stops the servers already
    // started.
    if (!display_->ok()) GTEST_SKIP() << "no X server for the window: " << display_->failure();

    const char* path = std::getenv("PATH");
    testing::ChildOptions options;
    options.env = {{"HOME", home_.string()},
                   {"DISPLAY", display_->name()},
                   {"PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin")},
                   {"TMPDIR", temp_.string()},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"XDG_DATA_HOME", std::nullopt},
                   {"XDG_CONFIG_HOME", std::nullopt},
                   {"XDG_CACHE_HOME", std::nullopt},
                   {"XDG_DOWNLOAD_DIR", std::nullopt},
                   {"GTK_USE_PORTAL", std::nullopt},
                   // The folder dialog keeps its settings in memory: no desktop session here.
                   {"GSETTINGS_BACKEND", "memory"},
                   {"NO_AT_BRIDGE", "1"},
                   {"TESSARINE_AUTOMATION", "1"}};
    options.working_directory = root_.path();
    options.output_file = root_ / "installer-output.txt";
    // The installer's output goes to installer-output.txt, which TearDown and open_installer print
    // when something fails.
    driver_ = std::make_unique<testing::WebDriverServer>(options);
    if (!driver_->ok()) GTEST_SKIP() << driver_->failure();
}

void Journey::TearDown() {
    if (HasFailure()) {
        // The installer's output is printed only for failed tests.
        std::cerr << "--- what the installer printed:\n" << read_text(root_ / "installer-output.txt") << "\n";
    }
    // The driver goes first; its programs were started on this display.
    driver_.reset();
    display_.reset();
    updates_.stop();
    modrinth_.stop();
}

std::vector<std::string> Journey::installer_args() const {
    const std::string services = modrinth_.base_url();
    return {"--api-base",        services,
            "--fabric-meta",     services,
            "--quilt-meta",      services,
            "--mojang-meta",     services,
            "--update-manifest", updates_.url("/updater.json")};
}

std::unique_ptr<InstallerWindow> Journey::open_installer(const std::filesystem::path& program) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The test name becomes the screenshot prefix, and &screens_ shares the numbering with
    // screenshot_screen.
    auto window = std::make_unique<InstallerWindow>(*driver_, program, installer_args(), test, &screens_);
    // This is EXPECT, not ASSERT, so a failed window is still returned and callers check ok()
    // themselves.
    EXPECT_TRUE(window->ok()) << window->failure() << "\n" << read_text(root_ / "installer-output.txt");
    return window;
}

std::string Journey::publish(const testing::SamplePack& pack, std::optional<std::string> changelog) {
    // The version id comes from the pack's own manifest, so the published name and the archive
    // agree.
    const std::string version = pack.manifest(modrinth_)["versionId"].get<std::string>();
    std::string archive = pack.build(modrinth_);
    modrinth_.publish_version(version, "Tessarine-" + version + ".mrpack", archive, std::move(changelog));
    return archive;
}

std::string listed_file_path(const std::string& version, const std::string& path) {
    return "/files/" + testing::served_name(version, path);
}

// Returns the whole request paths that begin with "/files/<version>/". Passing the log's size
// taken before an action gives only the requests made during it.
std::vector<std::string> Journey::fetched_listed_files(const std::string& version, std::size_t from) const {
    std::vector<std::string> fetched;
    auto requests = modrinth_.requests();
    const std::string prefix = "/files/" + version + "/";
    for (std::size_t i = from; i < requests.size(); ++i) {
        if (requests[i].rfind(prefix, 0) == 0) fetched.push_back(requests[i]);
    }
    return fetched;
}

void prepare_minecraft(const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory / "versions" / "1.20.1");
    // A single release version entry makes the folder look like one the launcher has already used.
    write_text(directory / "versions" / "1.20.1" / "1.20.1.json", R"({"id": "1.20.1", "type": "release"})");
    // Overwrites any existing launcher_profiles.json, so repeated calls start again from the
    // fixture.
    std::filesystem::copy_file(testing::own_fixture("launcher_profiles.sample.json"),
                               directory / "launcher_profiles.json", std::filesystem::copy_options::overwrite_existing);
}

Json read_json(const std::filesystem::path& file) {
    // A parse failure is non-fatal and gives a null Json, so later lookups find nothing.
    auto parsed = parse_json(read_text(file));
    EXPECT_TRUE(parsed.ok()) << file << ": " << (parsed ? "" : parsed.error());
    return parsed ? *parsed : Json();
}

std::vector<Json> instance_profiles(const std::filesystem::path& minecraft) {
    std::vector<Json> found;
    Json profiles = read_json(minecraft / "launcher_profiles.json");
    const std::string instance = (minecraft / "instances" / "tessarine").string();
    // A file without a "profiles" object yields no profiles instead of throwing.
    if (!profiles.contains("profiles") || !profiles["profiles"].is_object()) return found;
    for (const auto& [key, profile] : profiles["profiles"].items()) {
        // gameDir must equal the instance path exactly as this string; a trailing slash or a
        // relative path does not match.
        if (profile.is_object() && profile.value("gameDir", "") == instance) found.push_back(profile);
    }
    return found;
}

std::vector<std::string> Journey::recorded(const std::string& program) const {
    std::vector<std::string> lines;
    std::istringstream text(read_text(root_ / "recorded" / program));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::vector<std::filesystem::path> Journey::log_files() const {
    std::vector<std::filesystem::path> logs;
    std::error_code ec;
    // The error_code keeps a home with no logs folder yet from throwing and returns an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(home_ / ".local" / "share" / "logs", ec)) {
        if (entry.path().extension() == ".log") logs.push_back(entry.path());
    }
    // The order is by path name, not by time.
    std::sort(logs.begin(), logs.end());
    return logs;
}

void Journey::choose_folder(InstallerWindow& window, const std::filesystem::path& folder) {
    // The dialog's location field completes a unique folder name with "/" (as selected text) at
    // a moment of its own, and a completed name would choose the folder's first subfolder. A
    // sibling whose name begins with the folder's keeps the name from being unique.
    std::filesystem::create_directories(folder.parent_path() / (folder.filename().string() + "-respaldo"));
    // Checks every X window for the dialog's exact title.
    auto dialog_open = [&] {
        for (const auto& window : display_->windows()) {
            if (window.title == folder_dialog_title) return true;
        }
        return false;
    };
    // Reads the first input on the page, which the check below expects to hold the chosen folder.
    auto field = [&] { return window.run("const f = document.querySelector('input'); return f ? f.value : '';"); };
    // Keys typed into a dialog that is not yet ready for them are lost: the player tries again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Each of the three attempts reopens the dialog from "Explorar".
        ASSERT_TRUE(window.click("Explorar"));
        auto dialog = display_->wait_for_window(folder_dialog_title, 60s);
        ASSERT_TRUE(dialog) << "the folder dialog did not open";
        display_->focus(dialog->id);
        std::this_thread::sleep_for(500ms);
        // Alt+Home shows the home folder (the dialog may open on its recent files, where a typed
        // path is not taken); Control+L opens the location field, whose text the path replaces.
        ASSERT_TRUE(display_->press_key("Home", {"Alt_L"}));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(display_->press_key("l", {"Control_L"}));
        std::this_thread::sleep_for(300ms);
        // Control+A selects whatever the location field already holds, so the typed path replaces
        // it.
        ASSERT_TRUE(display_->press_key("a", {"Control_L"}));
        ASSERT_TRUE(display_->type_text(folder.string()));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(display_->press_key("Return"));
        // If Return did not close the dialog within 20 s, Escape closes it, and the attempt is
        // judged by the field alone.
        auto closed = wait_until(20s, [&] { return !dialog_open(); });
        if (!closed) {
            display_->focus(dialog->id);
            display_->press_key("Escape");
            ASSERT_TRUE(wait_until(20s, [&] { return !dialog_open(); })) << "the folder dialog does not close";
        }
        // A match ends the attempts. A wrong choice is reported and the next attempt starts.
        if (wait_until(10s, [&] { return field() == folder.string(); })) return;
        std::cerr << "the folder dialog chose " << field() << " instead of " << folder << "; trying again\n";
    }
    // Reached only when all three attempts left another folder in the field.
    FAIL() << "the directory screen does not show " << folder << " but " << field();
}

void Journey::install_through_window(bool with_screenshots) {
    // An existing launcher_profiles.json is left as it is, so a test can prepare its own Minecraft
    // directory first.
    if (!std::filesystem::exists(minecraft_ / "launcher_profiles.json")) prepare_minecraft(minecraft_);
    auto window = open_installer();
    ASSERT_TRUE(window->ok());
    auto shoot = [&](const std::string& screen) {
        if (with_screenshots) window->screenshot(screen);
    };
    ASSERT_TRUE(window->wait_for_text("¿Qué launcher estas usando?"));
    ASSERT_TRUE(window->click("Confirmar selección"));
    ASSERT_TRUE(window->wait_for_primary("INSTALAR"));
    shoot("modpack");
    ASSERT_TRUE(window->click("INSTALAR"));
    ASSERT_TRUE(window->wait_for_text("Elige dónde quieres instalar el modpack"));
    ASSERT_TRUE(window->click("CONTINUAR"));
    ASSERT_TRUE(window->wait_for_text("Confirma la instalación"));
    ASSERT_TRUE(window->click("INSTALAR"));
    ASSERT_TRUE(window->wait_for_text("¡Instalación completada con éxito!"));
    ASSERT_TRUE(window->click("Continuar"));
    ASSERT_TRUE(window->wait_for_text("¡Instalación Completada!"));
    shoot("installed");
    window->close(*display_);
}

void Journey::screenshot_screen(const std::string& screen) {
    // Waits the same 400 ms as InstallerWindow::screenshot before capturing the whole X screen.
    std::this_thread::sleep_for(400ms);
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int index = ++screens_;
    std::ostringstream name;
    name << test << '-' << (index < 10 ? "0" : "") << index << '-' << screen << ".png";
    std::filesystem::create_directories(TESSARINE_E2E_SCREENS_DIR);
    EXPECT_TRUE(display_->save_screen(std::filesystem::path(TESSARINE_E2E_SCREENS_DIR) / name.str()));
}

void Journey::serve_update(const std::string& manifest, std::map<std::string, std::string> files) {
    // The manifest and the files are replaced together under the lock. An empty manifest makes
    // /updater.json answer 404 unless the files include that name.
    std::lock_guard lock(updates_mutex_);
    update_manifest_ = manifest;
    update_files_ = std::move(files);
}

}  // namespace tess::e2e
