// The installer's window as a person sees it, under an X server of the test's own: one window,
// its title, size, place, minimum size and icon, and the end of the process when it closes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.hpp"
#include "window/child_process.hpp"
#include "window/x_display.hpp"

namespace {

using namespace std::chrono_literals;
using tess::testing::ChildOptions;
using tess::testing::ChildProcess;
using tess::testing::read_text;
using ::testing::HasSubstr;

// The exact title every test waits for; windows on the display are found by this text.
constexpr const char* title = "Instalador Modpack - Tessarine";

// A fresh home, nothing of the caller's desktop, and the output kept for the failure messages.
ChildOptions installer_options(const tess::testing::TempDir& dir, std::optional<std::string> display) {
    // DISPLAY is passed through as given, so nullopt removes it and leaves the program without a
    // display; the automation flag is removed in every test of this file.
    ChildOptions options;
    options.env = {{"HOME", (dir / "home").string()},      {"DISPLAY", display},
                   {"WAYLAND_DISPLAY", std::nullopt},      {"XDG_DATA_HOME", std::nullopt},
                   {"XDG_CONFIG_HOME", std::nullopt},      {"XDG_CACHE_HOME", std::nullopt},
                   {"TESSARINE_AUTOMATION", std::nullopt}, {"NO_AT_BRIDGE", "1"}};
    options.working_directory = dir.path();
    options.output_file = dir / "output.txt";
    // Created before the child starts, so the program finds an existing home.
    std::filesystem::create_directories(dir / "home");
    return options;
}

// Full round trip: start under a private display, inspect the single window, ask it to close and
// expect exit status 0.
TEST(InstallerWindow, OpensOneCentredWindowThatEndsTheProcessWhenClosed) {
    tess::testing::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << "no X server for the window: " << display.failure();
    tess::testing::TempDir dir;
    ChildProcess installer(TESSARINE_INSTALLER_PATH, {}, installer_options(dir, display.name()));

    auto window = display.wait_for_window(title, 60s);
    ASSERT_TRUE(window) << "no window appeared; output:\n" << read_text(dir / "output.txt");
    EXPECT_EQ(window->title, title);
    EXPECT_EQ(window->wm_class, "com.tessarine.installer");
    EXPECT_EQ(window->width, 900);
    EXPECT_EQ(window->height, 800);
    // Centred on the virtual screen: x is half the spare width, so a screen 1920 wide would give
    // (1920 - 900) / 2 = 510.
    EXPECT_EQ(window->x, (tess::testing::XvfbDisplay::screen_width - 900) / 2);
    EXPECT_EQ(window->y, (tess::testing::XvfbDisplay::screen_height - 800) / 2);
    EXPECT_EQ(window->min_width, 800);
    EXPECT_EQ(window->min_height, 700);
    EXPECT_EQ(window->icon_width, 32);
    EXPECT_EQ(window->icon_height, 32);
    // Counted after the title wait, so a second window opened during start-up is caught.
    EXPECT_EQ(display.windows().size(), 1u);

    ASSERT_TRUE(display.request_close(window->id));
    auto status = installer.wait_for_exit(30s);
    ASSERT_TRUE(status) << "the process went on after its window closed";
    EXPECT_EQ(*status, 0) << read_text(dir / "output.txt");
}

// The children of a process whose program name starts with the text.
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    // Each all-digit entry of /proc is a process, and its stat file reads pid (comm) state ppid
    // and so on.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_text(entry.path() / "stat");
        // rfind for the closing parenthesis because comm itself may hold spaces or parentheses;
        // close + 4 leaves room for the state letter and the parent pid.
        auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        std::string comm = stat.substr(open + 1, close - open - 1);
        // close + 2 is the state letter; the next space comes right before the parent pid.
        pid_t ppid = std::stoi(stat.substr(stat.find(' ', close + 2) + 1));
        // Matches when the given text starts with comm: the kernel cuts comm to 15 characters, so
        // WebKitWebProcess appears as WebKitWebProces and still matches.
        if (ppid == parent && name.rfind(comm, 0) == 0) found.push_back(std::stoi(pid));
    }
    return found;
}

// Kills the page's web process after the page has loaded and expects the installer to end with
// status 1 and a crash message.
TEST(InstallerWindow, APageWhoseWebProcessDiesEndsTheInstallerWithAFailure) {
    tess::testing::XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << "no X server for the window: " << display.failure();
    tess::testing::TempDir dir;
    ChildProcess installer(TESSARINE_INSTALLER_PATH, {}, installer_options(dir, display.name()));
    ASSERT_TRUE(display.wait_for_window(title, 60s)) << read_text(dir / "output.txt");
    // Once the page is up: a web process that dies while it is still being started is WebKit's
    // own failure, not the page's.
    auto page_loaded = [&] {
        const auto logs = dir / "home" / ".local" / "share" / "logs";
        if (!std::filesystem::exists(logs)) return false;
        for (const auto& log : std::filesystem::directory_iterator(logs)) {
            if (read_text(log.path()).find("Front end loaded: tessarine://") != std::string::npos) return true;
        }
        return false;
    };
    // Up to 300 polls of 100 ms, 30 seconds in all, for the load line in any log file.
    for (int i = 0; i < 300 && !page_loaded(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(page_loaded()) << "the page never finished loading";
    std::vector<pid_t> pages;
    // Up to 10 seconds for the web process to appear as a direct child of the installer.
    for (int i = 0; i < 100 && pages.empty(); ++i, std::this_thread::sleep_for(100ms))
        pages = children_named(installer.pid(), "WebKitWebProcess");
    // Exactly one, so the kill below hits the page's own process and nothing else.
    ASSERT_EQ(pages.size(), 1u);

    ::kill(pages.front(), SIGKILL);
    auto status = installer.wait_for_exit(30s);
    ASSERT_TRUE(status) << "the installer went on without its page";
    EXPECT_EQ(*status, 1);
    EXPECT_THAT(read_text(dir / "output.txt"), HasSubstr("The window's web process ended unexpectedly: it crashed"));
}

// With DISPLAY removed the shell cannot open a display and must fail fast with status 1.
TEST(InstallerWindow, WithoutADisplayEndsAtOnceWithAMessageAndAFailureStatus) {
    tess::testing::TempDir dir;
    ChildProcess installer(TESSARINE_INSTALLER_PATH, {}, installer_options(dir, std::nullopt));
    auto status = installer.wait_for_exit(60s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_THAT(read_text(dir / "output.txt"), HasSubstr("Failed to start the window shell: cannot open a display"));
}

struct UsageCase {
    std::string name;
    std::vector<std::string> args;
    std::string message;
};

class InstallerUsage : public ::testing::TestWithParam<UsageCase> {};

// A bad command line ends with status 2 and a usage text; the absent log directory shows that
// start-up work never ran.
TEST_P(InstallerUsage, IsRefusedBeforeAnythingStarts) {
    tess::testing::TempDir dir;
    ChildProcess installer(TESSARINE_INSTALLER_PATH, GetParam().args, installer_options(dir, std::nullopt));
    auto status = installer.wait_for_exit(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 2);
    std::string output = read_text(dir / "output.txt");
    EXPECT_THAT(output, HasSubstr(GetParam().message));
    EXPECT_THAT(output, HasSubstr("usage: tessarine-installer"));
    EXPECT_FALSE(std::filesystem::exists(dir / "home" / ".local" / "share" / "logs")) << "start-up ran";
}

// The last argument names each instance after the name field, so a failure reports the case it
// came from.
INSTANTIATE_TEST_SUITE_P(
    Options, InstallerUsage,
    ::testing::Values(UsageCase{"UnknownArgument", {"--apibase", "http://x"}, "unknown argument --apibase"},
                      UsageCase{"MissingValue", {"--api-base"}, "--api-base needs a value"},
                      UsageCase{"MissingManifestValue", {"--update-manifest"}, "--update-manifest needs a value"},
                      UsageCase{"UnreadableSettingsFile",
                                {"--config-file", "/nonexistent/config.json"},
                                "cannot read /nonexistent/config.json"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
