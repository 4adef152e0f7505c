// The window on Linux: GTK 3 with WebKitGTK. The page is served from the shell's own URI
// scheme, talks to the host through one script-message channel, and keeps its browser storage
// in the shell's data folder.
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <webkit2/webkit2.h>

#include "runtime/logging.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/shell_engine.hpp"
#include "shell/window_shell.hpp"

namespace tess {
namespace {

// The handler name the page posts to; it must match the path given to page_script in build and the
// detail of the signal connected there.
constexpr const char* message_channel = "tessarine";

// Supplies the GTK and WebKitGTK pieces the engine needs. build must run once before run; window_
// and view_ are set by build and cleared when the window is destroyed, so the overrides become
// no-ops after that.
class GtkWindowShell final : public ShellEngine {
public:
    GtkWindowShell(const ShellSettings& settings, CommandTable& commands, AppUpdater& updater)
        : ShellEngine(settings, commands, updater) {}

    void build();
    // Blocks until gtk_main_quit is called from the window's destroy handler.
    void run() { gtk_main(); }

protected:
    // g_idle_add_full may be called from any thread; the task runs once on the thread running
    // gtk_main, because returning G_SOURCE_REMOVE drops the source. The boxed function is deleted
    // by the destroy notify when the source is removed.
    void post_to_ui(std::function<void()> task) override {
        auto* boxed = new std::function<void()>(std::move(task));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // No callback is given, so the script's result and any error are not waited for or seen.
    void evaluate_script(const std::string& script) override {
        if (view_ == nullptr) return;
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    void set_window_title(const std::string& title) override {
        if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    }

    // Closing leads to the window's destroy signal, which clears the pointers and ends the loop.
    void close_window() override {
        if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
    }

    void choose_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) override;

private:
    WebKitWebContext* make_context();
    void load_icon();
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer);

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

// Serves an embedded asset for the request's path. When serve fails, its error text becomes a 404
// text/plain body; either way the response carries the shell's Content-Security-Policy header.
void GtkWindowShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    auto asset = shell->serve(webkit_uri_scheme_request_get_path(request));
    std::string body = asset ? std::move(asset->content) : asset.error();
    // g_bytes_new copies the body, so the string may go out of scope; the stream and then the
    // response hold the references, which is why the local ones are dropped right away.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, asset ? 200 : 404, nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset ? asset->mime_type.c_str() : "text/plain");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", shell->content_policy().c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// The check uses the view's current address, not the sender of the message, and passes only string
// messages on to the engine.
void GtkWindowShell::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    // Only the shell's own page may call the host.
    const char* uri = shell->view_ ? webkit_web_view_get_uri(shell->view_) : nullptr;
    if (uri == nullptr || !is_own_page(uri)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // A message that is not a string is dropped without a reply or log.
    if (!jsc_value_is_string(value)) return;
    // The returned text is newly allocated, so it is copied into a std::string and freed with
    // g_free.
    char* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);
    shell->receive(message);
}

// The window shows the shell's own page only: navigation elsewhere and new windows are refused.
gboolean GtkWindowShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer) {
    // Every request for a new window is refused, whatever its address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Any other kind of decision, such as a response decision, returning FALSE leaves it to
    // WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // FALSE lets the navigation go ahead as usual; only the shell's own page and about:blank are
    // let through.
    if (uri != nullptr && (is_own_page(uri) || std::string_view(uri) == "about:blank")) return FALSE;
    log::warn(std::string("Refused to leave the installer's page for ") + (uri ? uri : "(none)"));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Runs only when automation was allowed in make_context. The session is given the product name and
// version 0.1.0, and every view it asks for is the existing view, so it drives this window.
void GtkWindowShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->settings().product_name.c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                         // No new reference is taken; after the window is destroyed this is null.
                         return static_cast<GtkWindowShell*>(data)->view_;
                     }),
                     self);
}

// The page cannot go on without its web process: the installer ends as it does for any failure of
// the window while it runs. An ending asked for by the program itself is not a failure.
void GtkWindowShell::on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    // An ending the program asked for through the API returns here without exiting.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const char* why =
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit" : "it crashed";
    // The memory limit is told apart; every other reason is reported as a crash.
    std::fprintf(stderr, "The window's web process ended unexpectedly: %s\n", why);
    std::fflush(stderr);
    // std::_Exit ends at once without exit handlers or static destructors, so stderr is flushed
    // first for the message to reach the terminal.
    std::_Exit(1);
}

WebKitWebContext* GtkWindowShell::make_context() {
    const auto& s = settings();
    // An empty data or cache folder setting passes NULL, leaving that location to WebKit.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", s.data_dir.empty() ? nullptr : s.data_dir.c_str(), "base-cache-directory",
        s.cache_dir.empty() ? nullptr : s.cache_dir.c_str(), nullptr);
    // The context keeps its own reference to the data manager, so the local one is released.
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    const std::string scheme(asset_scheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // The asset scheme is marked secure and CORS-enabled before any page is loaded from it.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // The shell is passed as user data with no destroy notify; the shell is never deleted.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, this, nullptr);

    if (s.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return context;
}

// Must run after window_ exists. When the embedded icon cannot be decoded, the window keeps its
// default icon and no error is reported.
void GtkWindowShell::load_icon() {
    auto icon = embedded_window_icon();
    GInputStream* stream = g_memory_input_stream_new_from_data(icon.data(), static_cast<gssize>(icon.size()), nullptr);
    GdkPixbuf* loaded = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    if (loaded == nullptr) return;
    // A 32 x 32 RGBA image, whatever the file held.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    g_object_unref(loaded);
    GdkPixbuf* sized = gdk_pixbuf_scale_simple(rgba, 32, 32, GDK_INTERP_BILINEAR);
    g_object_unref(rgba);
    gtk_window_set_icon(GTK_WINDOW(window_), sized);
    g_object_unref(sized);
}

// Builds the context, then the content manager with its message handler and page script, then the
// view, then the window, and finally starts loading the page and shows the window.
void GtkWindowShell::build() {
    const auto& s = settings();
    WebKitWebContext* context = make_context();

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, message_channel);
    g_signal_connect(content, (std::string("script-message-received::") + message_channel).c_str(),
                     G_CALLBACK(on_message), this);
    // The script gets the JavaScript path of the post function, whose handler name must match
    // message_channel.
    const std::string script = page_script("window.webkit.messageHandlers.tessarine.postMessage");
    // The script is injected only into top-level pages of the asset scheme, at document start, so
    // it is in place before the page's own scripts run.
    const std::string own_pages = std::string(asset_scheme) + "://*/*";
    const char* allow[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    // The view holds its own references to the context and the content manager, so the local ones
    // are released just after.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "is-controlled-by-automation", s.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(context);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_ended), this);
    // A finished load is logged with the address the view actually reached.
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             log::info(std::string("Front end loaded: ") + webkit_web_view_get_uri(view));
                     }),
                     this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, s.window.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window_), s.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), s.window.width, s.window.height);
    GdkGeometry limits{};
    limits.min_width = s.window.min_width;
    limits.min_height = s.window.min_height;
    // Only the minimum size is set through geometry hints; the default size above is not a limit.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    // Placed after gtk_window_new because load_icon sets the icon on window_.
    load_icon();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Clears both pointers before quitting, so engine calls that arrive later find null and do
    // nothing; gtk_main_quit makes run return.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* shell = static_cast<GtkWindowShell*>(data);
                         shell->window_ = nullptr;
                         shell->view_ = nullptr;
                         gtk_main_quit();
                     }),
                     this);

    // Loading starts before the window is shown; the policy handler admits this start address only
    // because it is the shell's own page.
    webkit_web_view_load_uri(view_, std::string(start_url).c_str());
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

// The folder dialog is modal over the window when one exists. The callback is boxed on the heap
// and owned by the response handler, which also drops the dialog's last reference. A cancel, or an
// accept without a file name, gives an empty optional.
void GtkWindowShell::choose_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
                                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                         // The unique_ptr takes ownership of the boxed callback, so it is freed
                         // after the call.
                         std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
                             static_cast<std::function<void(std::optional<std::string>)>*>(data));
                         std::optional<std::string> folder;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
                                 folder = name;
                                 g_free(name);
                             }
                         }
                         // The dialog reference created by gtk_file_chooser_native_new is released
                         // here, once the response has arrived.
                         g_object_unref(native);
                         (*done)(std::move(folder));
                     }),
                     callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

Status run_window_shell(const ShellSettings& settings, CommandTable& commands, AppUpdater& updater) {
    // The desktop entry and the icons are named by the application identifier; so is the window's
    // class, which is how the desktop finds the entry of a running window.
    g_set_prgname(settings.identifier.c_str());
    g_set_application_name(settings.product_name.c_str());
    // A false result means no display could be opened; the failure is returned before any window
    // exists.
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("Failed to start the window shell: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)");
    }
    gdk_set_program_class(settings.identifier.c_str());  // after start-up, which sets its own
    // The shell lives until the process ends: commands still running when the window closes may
    // send events to it.
    auto* shell = new GtkWindowShell(settings, commands, updater);
    // build must come before run because run only enters the loop; the shell object is never
    // deleted.
    shell->build();
    shell->run();
    // Reached after the window is destroyed; commands may still be running.
    return {};
}

}  // namespace tess
