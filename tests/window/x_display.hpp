// An X server of the test's own (Xvfb on a free display number) and what a test reads from it:
// the top-level windows with their titles, places, size hints and icons, and the whole screen as
// a picture. A test also types into a window through it, as a person at the keyboard would.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window/child_process.hpp"

namespace tess::testing {

struct TopWindow {
    unsigned long id = 0;
    std::string title;     // _NET_WM_NAME
    std::string wm_class;  // the class name of WM_CLASS
    int x = 0, y = 0;      // relative to the screen
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;    // WM_NORMAL_HINTS, 0 when none
    int icon_width = 0, icon_height = 0;  // the first image of _NET_WM_ICON
};

class XvfbDisplay {
public:
    static constexpr int screen_width = 1600;
    static constexpr int screen_height = 1000;

    // Starts Xvfb; check ok() (Xvfb may be missing).
    XvfbDisplay();
    ~XvfbDisplay();

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }  // ":N"
    const std::string& failure() const { return failure_; }

    // The mapped top-level windows.
    std::vector<TopWindow> windows();
    // The first mapped top-level window whose title starts with the prefix, once there is one.
    std::optional<TopWindow> wait_for_window(const std::string& title_prefix, std::chrono::milliseconds limit);
    // Asks the window to close as a window manager would (WM_DELETE_WINDOW).
    bool request_close(unsigned long window);
    // Raises the window and gives it the keyboard, as a window manager would on a click.
    void focus(unsigned long window);
    // Key presses through the XTEST extension, to the window that has the keyboard: the text's
    // characters (printable ASCII), or one key by its X name ("Return", "Escape", "l") with
    // others held down meanwhile ("Control_L", "Alt_L").
    bool type_text(const std::string& text);
    bool press_key(const std::string& key_name, const std::vector<std::string>& held = {});
    // The whole screen as a PNG file.
    bool save_screen(const std::filesystem::path& png);

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
    std::string failure_;
    void* display_ = nullptr;  // Display*
};

}  // namespace tess::testing
