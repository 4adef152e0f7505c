/*
 * Starts an Xvfb server on a display number that the server reports itself, opens an Xlib
 * connection to it, and offers reads and input on that connection. Listing windows walks the
 * root's children, keeps the viewable ones, and describes each from its properties, class hint,
 * geometry and size hints. Input goes through the XTEST extension as fake key events, and
 * save_screen copies the root window into an RGB PNG through libpng. An X error handler that
 * ignores errors is installed before the connection opens. Every method after the constructor uses
 * display_ unchecked, so ok() must be true first.
 */
#include "window/x_display.hpp"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cstdio>
#include <cstring>
#include <thread>

namespace tess::testing {
namespace {

// display_ is kept as void* so the header needs no Xlib types; this restores the real pointer.
Display* as_display(void* display) { return static_cast<Display*>(display); }

// A window may go away between listing it and reading it (the program makes short-lived ones
// while it starts): such a request fails and the window is skipped, instead of Xlib ending the
// test process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Reads a property of the given type, up to 1<<20 32-bit units, and copies it into bytes. Returns
// nullopt when the request fails or no data comes back.
std::optional<std::vector<unsigned char>> property(Display* display, Window window, const char* name, Atom type,
                                                   int* format_out = nullptr) {
    Atom atom = XInternAtom(display, name, False);
    Atom actual_type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom, 0, 1 << 20, False, type, &actual_type, &format, &items, &after,
                           &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    // Xlib hands back format-32 items as C longs, so on a 64-bit system three items take 24 bytes;
    // formats 8 and 16 take 1 and 2 bytes an item.
    std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    std::vector<unsigned char> bytes(data, data + items * unit);
    XFree(data);
    if (format_out) *format_out = format;
    return bytes;
}

TopWindow describe(Display* display, Window window) {
    TopWindow top;
    top.id = window;
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (auto name = property(display, window, "_NET_WM_NAME", utf8)) top.title.assign(name->begin(), name->end());
    XClassHint hint{};
    // Both strings of the hint are freed, though only res_class is kept.
    if (XGetClassHint(display, window, &hint)) {
        if (hint.res_class) top.wm_class = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    Window child;
    // Translating the window's origin to the root gives a screen position; the attributes' x and y
    // would be relative to the parent.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &top.x, &top.y, &child);
    top.width = attributes.width;
    top.height = attributes.height;
    XSizeHints hints{};
    long supplied = 0;
    // The minimum size is kept only when the PMinSize flag says it was set; otherwise it stays 0.
    if (XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize)) {
        top.min_width = hints.min_width;
        top.min_height = hints.min_height;
    }
    // _NET_WM_ICON starts with the first image's width and height, read here as the first two
    // longs. A property shorter than two longs leaves both at 0.
    if (auto icon = property(display, window, "_NET_WM_ICON", XA_CARDINAL); icon && icon->size() >= 2 * sizeof(long)) {
        const long* values = reinterpret_cast<const long*>(icon->data());
        top.icon_width = static_cast<int>(values[0]);
        top.icon_height = static_cast<int>(values[1]);
    }
    return top;
}

}  // namespace

XvfbDisplay::XvfbDisplay() {
    auto xvfb = find_installed("Xvfb");
    if (!xvfb) {
        failure_ = "Xvfb is not installed (Debian package xvfb)";
        return;
    }
    // Xvfb writes the display number it chose into the pipe's write end, whose number is passed as
    // -displayfd.
    int fds[2];
    if (::pipe(fds) != 0) {
        failure_ = "pipe failed";
        return;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string screen = std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24";
    server_ = std::make_unique<ChildProcess>(
        *xvfb,
        std::vector<std::string>{"-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"});
    ::close(fds[1]);
    // Xvfb writes the display number once it accepts clients.
    std::string number;
    // Each character may take up to 10 s to arrive. A reply of "99\n" gives number "99" and name
    // ":99". Closing the write end in this process first lets read() see end of file if Xvfb
    // exits, which ends the loop with whatever was read.
    pollfd waiting{fds[0], POLLIN, 0};
    while (::poll(&waiting, 1, 10000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    ::close(fds[0]);
    if (number.empty()) {
        failure_ = "Xvfb did not start";
        return;
    }
    name_ = ":" + number;
    // Installed before opening, so errors on this connection reach the handler.
    XSetErrorHandler(ignore_x_error);
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
        failure_ = "cannot open the display " + name_;
        // Clearing the name makes ok() false even though the server keeps running until the
        // destructor.
        name_.clear();
    }
}

XvfbDisplay::~XvfbDisplay() {
    if (display_) XCloseDisplay(as_display(display_));
    if (server_) server_->stop();
}

std::vector<TopWindow> XvfbDisplay::windows() {
    Display* display = as_display(display_);
    std::vector<TopWindow> found;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            found.push_back(describe(display, children[i]));
        // Syncing after each child makes any error from a vanished window arrive now, through the
        // ignoring handler, rather than mixing into later requests.
        XSync(display, False);
    }
    if (children) XFree(children);
    return found;
}

std::optional<TopWindow> XvfbDisplay::wait_for_window(const std::string& title_prefix,
                                                      std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& window : windows()) {
            // rfind from position 0 is a prefix test; an empty prefix matches the first mapped
            // window listed.
            if (window.title.rfind(title_prefix, 0) == 0) return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

bool XvfbDisplay::request_close(unsigned long window) {
    Display* display = as_display(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // The result only tells whether the event was sent; the window may still ignore it. XFlush
    // pushes it out, since nothing here waits for a reply.
    bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XFlush(display);
    return sent;
}

void XvfbDisplay::focus(unsigned long window) {
    Display* display = as_display(display_);
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

namespace {

// One key press and release; Shift is held around it when the key's first level is not the
// symbol (upper-case letters, '_', ':').
bool press_symbol(Display* display, KeySym symbol, const std::vector<KeyCode>& held = {}) {
    KeyCode code = XKeysymToKeycode(display, symbol);
    if (code == 0) return false;
    // A symbol that is not at level 0 of its key needs Shift. For 'A', level 0 of its key is 'a',
    // so Shift is pressed around it.
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
    KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    // Held keys go down first and come up in reverse order, so Control_L then Alt_L are released
    // as Alt_L then Control_L.
    for (KeyCode key : held) XTestFakeKeyEvent(display, key, True, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    for (auto key = held.rbegin(); key != held.rend(); ++key) XTestFakeKeyEvent(display, *key, False, CurrentTime);
    // Syncing makes the server receive the events before the pause starts.
    XSync(display, False);
    // A toolkit reads its queue at its own pace; keys sent in one burst may be read out of turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    return true;
}

}  // namespace

bool XvfbDisplay::type_text(const std::string& text) {
    Display* display = as_display(display_);
    for (unsigned char c : text) {
        // Printable ASCII characters are their own key symbols.
        if (c < 0x20 || c > 0x7e || !press_symbol(display, static_cast<KeySym>(c))) return false;
    }
    return true;
}

bool XvfbDisplay::press_key(const std::string& key_name, const std::vector<std::string>& held) {
    Display* display = as_display(display_);
    std::vector<KeyCode> held_codes;
    // Every held name is resolved before any key is pressed, so an unknown name presses nothing.
    for (const auto& name : held) {
        KeySym symbol = XStringToKeysym(name.c_str());
        KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (code == 0) return false;
        held_codes.push_back(code);
    }
    KeySym symbol = XStringToKeysym(key_name.c_str());
    // An unknown key name fails before anything is pressed.
    return symbol != NoSymbol && press_symbol(display, symbol, held_codes);
}

bool XvfbDisplay::save_screen(const std::filesystem::path& png) {
    Display* display = as_display(display_);
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    // One row of 3 bytes a pixel, reused for every line; 1600 pixels make 4800 bytes.
    std::vector<unsigned char> row(static_cast<std::size_t>(attributes.width) * 3);
    FILE* out = std::fopen(png.c_str(), "wb");
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = writer ? png_create_info_struct(writer) : nullptr;
    bool written = false;
    // libpng reports errors by jumping back here with a nonzero result, which skips to the cleanup
    // with written still false.
    if (out && writer && info && setjmp(png_jmpbuf(writer)) == 0) {
        png_init_io(writer, out);
        png_set_IHDR(writer, info, static_cast<png_uint_32>(attributes.width),
                     static_cast<png_uint_32>(attributes.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(writer, info);
        for (int y = 0; y < attributes.height; ++y) {
            for (int x = 0; x < attributes.width; ++x) {
                unsigned long pixel = XGetPixel(image, x, y);
                // Each channel is masked and shifted down. With masks 0xff0000, 0xff00 and 0xff,
                // pixel 0x336699 becomes 0x33, 0x66 and 0x99.
                row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
                row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
                row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<unsigned char>(pixel & image->blue_mask);
            }
            png_write_row(writer, row.data());
        }
        png_write_end(writer, nullptr);
        written = true;
    }
    // This cleanup runs on every path, including after an error jump; info is passed only when it
    // was created.
    if (writer) png_destroy_write_struct(&writer, info ? &info : nullptr);
    if (out) std::fclose(out);
    XDestroyImage(image);
    return written;
}

}  // namespace tess::testing
