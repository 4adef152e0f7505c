// The page inside the installer's window, driven through WebKitWebDriver under an X server of the
// test's own: the window, back-end commands and events, the script interface with its scopes,
// and browser storage across a restart. Every server is the test's own, on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "support/local_server.hpp"
#include "support/modrinth_standin.hpp"
#include "support/temp_dir.hpp"
#include "utils/json.hpp"
#include "window/child_process.hpp"
#include "window/webdriver.hpp"
#include "window/x_display.hpp"

namespace {

using namespace std::chrono_literals;
using tess::Json;
// What the page answers, compared without regard to the order of object members.
using Value = nlohmann::json;
using ::testing::StartsWith;

// Everything one run of the suite shares: the X server, the driver, the servers and one window.
struct Environment {
    // Declared first so it outlives every other member; home below is computed from it because
    // members are built in declaration order.
    tess::testing::TempDir dir;
    std::filesystem::path home = dir / "home";
    // Created in the constructor body, after the home files are written.
    std::unique_ptr<tess::testing::XvfbDisplay> display;
    tess::testing::ModrinthStandin modrinth;
    tess::testing::LocalServer outside;     // never in the HTTP scope
    tess::testing::LocalServer redirector;  // in the scope as the Fabric meta stand-in
    std::unique_ptr<tess::testing::WebDriverServer> driver;
    // Members are destroyed in reverse order: session, then driver, then the servers, the display
    // and finally the temporary directory.
    std::unique_ptr<tess::testing::WebDriverSession> session;
    // Empty when everything started; otherwise every test skips with this text.
    std::string skip_reason;

    // Points the installer at the local servers instead of public ones; reused when the last test
    // restarts the installer.
    std::vector<std::string> installer_args() const {
        return {"--api-base", modrinth.base_url(), "--fabric-meta", redirector.base_url()};
    }

    Environment() {
        // Seeds a .minecraft folder with a language file and one instance before the installer
        // starts; the file-system test expects exactly these entries.
        std::filesystem::create_directories(home / ".minecraft" / "instances" / "tessarine");
        std::ofstream(home / ".minecraft" / "options.txt") << "lang:es_es\n";
        std::ofstream(home / ".minecraft" / "instances" / "tessarine" / "mrpack_meta.json") << "{}";

        display = std::make_unique<tess::testing::XvfbDisplay>();
        if (!display->ok()) {
            skip_reason = "no X server for the window: " + display->failure();
            return;
        }
        // One pack of 20000 bytes published as version 1.0; the event test sums progress bytes to
        // this size.
        modrinth.publish_version("1.0", "Tessarine-1.0.mrpack", std::string(20000, 'p'));
        modrinth.start();
        outside.routes().Get(
            "/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        outside.start();
        // The lambdas capture this, so the Environment must keep one address; it lives on the heap
        // for the whole suite. /out leaves the HTTP scope by redirect, /in stays inside it.
        redirector.routes().Get("/out", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(outside.url("/hello"));
        });
        redirector.routes().Get("/in", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(modrinth.base_url() + "/project/tSsRn8pk");
        });
        redirector.start();

        tess::testing::ChildOptions options;
        // Same isolated environment as the window tests, except that the automation flag is set
        // here.
        options.env = {
            {"HOME", home.string()},         {"DISPLAY", display->name()},      {"WAYLAND_DISPLAY", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt},
            {"NO_AT_BRIDGE", "1"},           {"TESSARINE_AUTOMATION", "1"}};
        options.working_directory = dir.path();
        options.output_file = dir / "driver-output.txt";
        // The driver gets this environment; the session then starts the installer through it with
        // installer_args.
        driver = std::make_unique<tess::testing::WebDriverServer>(options);
        if (!driver->ok()) {
            skip_reason = driver->failure();
            return;
        }
        session =
            std::make_unique<tess::testing::WebDriverSession>(*driver, TESSARINE_INSTALLER_PATH, installer_args());
    }
};

// All tests share one Environment, hence one installer window and one page; state left by one test
// is seen by the next, so tests put back what they change.
class PageBridge : public ::testing::Test {
protected:
    // Created once per suite and deleted in TearDownTestSuite.
    static void SetUpTestSuite() { environment = new Environment(); }
    static void TearDownTestSuite() {
        delete environment;
        environment = nullptr;
    }
    void SetUp() override {
        if (!environment->skip_reason.empty()) GTEST_SKIP() << environment->skip_reason;
        // The driver's output file is printed to show why the session did not start.
        ASSERT_TRUE(session().ok()) << session().failure() << "\n"
                                    << tess::testing::read_text(environment->dir / "driver-output.txt");
    }

    static tess::testing::WebDriverSession& session() { return *environment->session; }
    static const std::filesystem::path& home() { return environment->home; }

    // Runs the body in the page; the test fails when the script itself throws.
    static Value run(const std::string& body, const Json& args = Json::array()) {
        auto result = session().run(body, args);
        EXPECT_TRUE(result.ok()) << (result ? "" : result.error());
        return result ? Value::parse(result->dump()) : Value();
    }

    // { ok, value } of one call of the page's host object, e.g. call("fs.readDir", "/etc").
    static Value settle(const std::string& expression, const Json& args = Json::array()) {
        return run("try { return { ok: true, value: await (" + expression +
                       ") }; } catch (e) { return { ok: false, value: e, type: typeof e }; }",
                   args);
    }

    static Environment* environment;
};

Environment* PageBridge::environment = nullptr;

TEST_F(PageBridge, WindowHasItsTitleSizeAndMinimumSize) {
    EXPECT_EQ(session().get("/title").value(), "Instalador Modpack - Tessarine");
    auto rect = session().get("/window/rect");
    ASSERT_TRUE(rect.ok()) << rect.error();
    // The driver's rect must match the window size set by the shell.
    EXPECT_EQ((*rect)["width"], 900);
    EXPECT_EQ((*rect)["height"], 800);
    EXPECT_EQ(run("return [window.innerWidth, window.innerHeight];"), Value::array({900, 800}));

    // Smaller than the minimum is held at the minimum; larger is allowed.
    auto shrunk = session().post("/window/rect", {{"width", 400}, {"height", 300}});
    ASSERT_TRUE(shrunk.ok()) << shrunk.error();
    EXPECT_EQ((*shrunk)["width"], 800);
    EXPECT_EQ((*shrunk)["height"], 700);
    auto grown = session().post("/window/rect", {{"width", 1000}, {"height", 900}});
    ASSERT_TRUE(grown.ok()) << grown.error();
    EXPECT_EQ((*grown)["width"], 1000);
    EXPECT_EQ((*grown)["height"], 900);
    // Back to 900 by 800 because later tests share this window.
    ASSERT_TRUE(session().post("/window/rect", {{"width", 900}, {"height", 800}}).ok());

    // The page's title call names the window itself.
    EXPECT_EQ(settle("window.__TESSARINE__.window.setTitle(args[0])", {"Instalador Modpack - Tessarine [v0.1.0]"}),
              Value({{"ok", true}, {"value", nullptr}}));
    // The new title must reach the X server, not only the page.
    auto window = environment->display->wait_for_window("Instalador Modpack - Tessarine [v0.1.0]", 10s);
    EXPECT_TRUE(window) << "the window's title did not change";
}

TEST_F(PageBridge, PageShellAndStartValuesComeFromTheShell) {
    // Reads the shell's injected config and the version call in one script.
    Value page =
        run("return { lang: document.documentElement.lang, theme: document.documentElement.dataset.theme,"
            " app: !!document.getElementById('app'), url: location.href, config: window.__TESSARINE__.config,"
            " version: await window.__TESSARINE__.app.getVersion() };");
    EXPECT_EQ(page["lang"], "es");
    EXPECT_EQ(page["theme"], "tessarineTheme");
    EXPECT_EQ(page["app"], true);
    EXPECT_THAT(page["url"].get<std::string>(), StartsWith("tessarine://"));
    EXPECT_EQ(page["config"]["apiBase"], environment->modrinth.base_url());
    EXPECT_EQ(page["config"]["projectId"], "tSsRn8pk");
    EXPECT_EQ(page["config"]["appVersion"], "0.1.0");
    EXPECT_EQ(page["version"], "0.1.0");

    // The page is served with the shell's policy: a source it does not list is refused.
    Value violation = run(R"js(
        return await new Promise((resolve) => {
          document.addEventListener('securitypolicyviolation',
              (e) => resolve({ directive: e.effectiveDirective, policy: e.originalPolicy }), { once: true });
          const image = new Image();
          image.src = 'ftp://127.0.0.1/blocked.png';
          setTimeout(() => resolve(null), 5000);
        });
    )js");
    // The whole policy text is compared, so any change to the shell's policy fails here; the ftp
    // image is refused because ftp is not listed. Without a violation the promise resolves null
    // after 5 seconds and this comparison fails.
    EXPECT_EQ(violation["policy"],
              "default-src blob: data: filesystem: ws: wss: http: https: tessarine: 'unsafe-eval' 'unsafe-inline' "
              "'self' img-src: 'self'");
    // With no newer build published the updater reports none, and install then rejects with a
    // plain message.
    EXPECT_EQ(
        settle("window.__TESSARINE__.updater.check()"),
        Value::parse(R"({"ok":true,"value":{"available":false,"currentVersion":"0.1.0","version":"","notes":""}})"));
    EXPECT_EQ(settle("window.__TESSARINE__.updater.install()")["value"], "No update available");
}

TEST_F(PageBridge, CommandsAnswerThePageOrRejectWithTheirText) {
    // Command names match exactly, so a different case gives a not-found rejection; a missing
    // argument names the key expected, secondPath.
    EXPECT_EQ(settle("window.__TESSARINE__.invoke('get_minecraft_directory')"),
              Value({{"ok", true}, {"value", (home() / ".minecraft").string()}}));
    EXPECT_EQ(settle("window.__TESSARINE__.invoke('Get_Minecraft_Directory')"),
              Value({{"ok", false}, {"value", "command Get_Minecraft_Directory not found"}, {"type", "string"}}));
    EXPECT_EQ(settle("window.__TESSARINE__.invoke('path_join', { path: '/a' })")["value"],
              "invalid args `secondPath` for command `path_join`: command path_join missing required key secondPath");
    // Only ok is checked: the seeded instance metadata is enough for the call to resolve.
    EXPECT_EQ(settle("window.__TESSARINE__.invoke('check_modpack_metadata', { minecraftPath: args[0] })",
                     {(home() / ".minecraft").string()})["ok"],
              true);
}

TEST_F(PageBridge, EventsReachListenersUntilTheyUnsubscribe) {
    // listen returns an unsubscribe function; the install-done listener added and removed at once
    // must never fire, so dropped stays empty. The same download runs twice, the second after
    // every listener is gone.
    Value seen = run(R"js(
        const host = window.__TESSARINE__;
        const received = [];
        const dropped = [];
        const stops = ['total-filesize', 'install-progress', 'install-done'].map(
            (name) => host.listen(name, (message) => received.push(message)));
        host.listen('install-done', (message) => dropped.push(message))();
        const modpack = { id: 'tSsRn8pk', name: 'Tessarine', description: '', version: '1.0' };
        const path = await host.invoke('download_mrpack_file', { modpack, targetDir: args[0] });
        stops.forEach((stop) => stop());
        await host.invoke('download_mrpack_file', { modpack, targetDir: args[0] });
        return { path, received, dropped };
    )js",
                     {(home() / "Downloads" / "tessarine").string()});
    EXPECT_EQ(seen["path"], (home() / "Downloads" / "tessarine" / "Tessarine-1.0.mrpack").string());
    EXPECT_EQ(seen["dropped"], Value::array());
    const Value& received = seen["received"];
    // At least a starting progress, the total, one more progress carrying bytes and the done
    // event.
    ASSERT_GE(received.size(), 4u) << received.dump();
    // Order pinned: a zero-byte progress event comes before the total size.
    EXPECT_EQ(received[0], Value::parse(R"({"event": "install-progress", "payload": {"bytes": 0}})"));
    EXPECT_EQ(received[1], Value::parse(R"({"event": "total-filesize", "payload": {"total_bytes": 20000}})"));
    EXPECT_EQ(received.back()["event"], "install-done");
    EXPECT_EQ(received.back()["payload"]["finished"], true);
    // Progress payloads are increments: from the first run alone they must add up to the
    // 20000-byte pack.
    std::uint64_t bytes = 0, totals = 0;
    for (const auto& message : received) {
        if (message["event"] == "install-progress") bytes += message["payload"]["bytes"].get<std::uint64_t>();
        if (message["event"] == "total-filesize") ++totals;
    }
    // The second download ran after the listeners were removed: none of its events arrived.
    EXPECT_EQ(totals, 1u);
    EXPECT_EQ(bytes, 20000u);
}

// Scope as pinned: /etc is refused, the .minecraft folder and its instances folder can be listed,
// the instance folder itself cannot, and a .. that climbs out of the scope is refused.
TEST_F(PageBridge, FileSystemCallsStayInsideTheScope) {
    const std::string minecraft = (home() / ".minecraft").string();
    EXPECT_EQ(settle("window.__TESSARINE__.fs.readDir('/etc')"),
              Value({{"ok", false}, {"value", "path not allowed on the configured scope: /etc"}, {"type", "string"}}));
    // Order and fields are exact: the directory entry carries children, the file entry does not.
    EXPECT_EQ(settle("window.__TESSARINE__.fs.readDir(args[0])", {minecraft}),
              Value::parse(R"({"ok":true,"value":[{"name":"instances","path":")" + minecraft +
                           R"(/instances","children":[]},{"name":"options.txt","path":")" + minecraft +
                           R"(/options.txt"}]})"));
    EXPECT_EQ(settle("window.__TESSARINE__.fs.readDir(args[0])", {minecraft + "/instances"})["ok"], true);
    EXPECT_EQ(settle("window.__TESSARINE__.fs.readDir(args[0])", {minecraft + "/instances/tessarine"}),
              Value({{"ok", false},
                     {"value", "path not allowed on the configured scope: " + minecraft + "/instances/tessarine"},
                     {"type", "string"}}));
    EXPECT_EQ(settle("window.__TESSARINE__.fs.readTextFile(args[0])", {minecraft + "/options.txt"}),
              Value({{"ok", true}, {"value", "lang:es_es\n"}}));
    EXPECT_EQ(settle("window.__TESSARINE__.fs.exists(args[0])", {minecraft + "/missing.txt"}),
              Value({{"ok", true}, {"value", false}}));
    EXPECT_EQ(settle("window.__TESSARINE__.fs.exists(args[0])", {minecraft + "/../.bashrc"})["ok"], false);
    EXPECT_EQ(settle("window.__TESSARINE__.path.join(args[0], 'instances', 'tessarine')", {minecraft}),
              Value({{"ok", true}, {"value", minecraft + "/instances/tessarine"}}));
}

// Inside the scope a 404 still resolves, with ok false in the response; outside it the call
// rejects with the URL named.
TEST_F(PageBridge, HttpRequestsStayInsideTheScope) {
    const std::string api = environment->modrinth.base_url();
    Value project = settle("window.__TESSARINE__.http.get(args[0])", {api + "/project/tSsRn8pk"});
    EXPECT_EQ(project["ok"], true) << project.dump();
    EXPECT_EQ(project["value"]["status"], 200);
    EXPECT_EQ(project["value"]["ok"], true);
    EXPECT_EQ(project["value"]["data"]["title"], "Tessarine");
    Value missing = settle("window.__TESSARINE__.http.get(args[0])", {api + "/project/unknown"});
    EXPECT_EQ(missing["value"]["status"], 404);
    EXPECT_EQ(missing["value"]["ok"], false);

    const std::string outside = environment->outside.url("/hello");
    EXPECT_EQ(
        settle("window.__TESSARINE__.http.get(args[0])", {outside}),
        Value({{"ok", false}, {"value", "url not allowed on the configured scope: " + outside}, {"type", "string"}}));
    EXPECT_EQ(settle("window.__TESSARINE__.http.get('https://example.com/')")["value"],
              "url not allowed on the configured scope: https://example.com/");
    // A redirect is followed only while it stays inside the scope.
    EXPECT_EQ(settle("window.__TESSARINE__.http.get(args[0])", {environment->redirector.url("/in")})["value"]["status"],
              200);
    // A redirect leaving the scope rejects and names the redirect target, not the URL that was
    // asked for.
    EXPECT_EQ(settle("window.__TESSARINE__.http.get(args[0])", {environment->redirector.url("/out")})["value"],
              "url not allowed on the configured scope: " + outside);
}

// Saves a screenshot of the window to a file and checks that it is a PNG.
TEST_F(PageBridge, ScreenshotShowsThePage) {
    auto shot = session().get("/screenshot");
    ASSERT_TRUE(shot.ok()) << shot.error();
    std::string png;
    {
        // Base64 to bytes.
        static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // bits counts buffered bits beyond one whole byte. Tracing one group: after two characters
        // bits is 4 and the first byte is value >> 4; four characters give three bytes. Characters
        // outside the alphabet, such as = padding and line breaks, are skipped.
        int value = 0, bits = -8;
        for (char c : shot->get<std::string>()) {
            auto index = alphabet.find(c);
            if (index == std::string::npos) continue;
            value = (value << 6) + static_cast<int>(index);
            bits += 6;
            if (bits >= 0) {
                png.push_back(static_cast<char>((value >> bits) & 0xFF));
                bits -= 8;
            }
        }
    }
    ASSERT_GT(png.size(), 8u);
    // Bytes 1 to 3 of the PNG signature spell PNG; byte 0 is 0x89.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // Written to the file named by TESSARINE_SCREENSHOT_PATH.
    std::ofstream(TESSARINE_SCREENSHOT_PATH, std::ios::binary) << png;
    // The front end has drawn something into its mount element.
    EXPECT_NE(run("return document.getElementById('app').innerText.trim();"), "");
}

// Runs last in the suite: it closes the shared window.
TEST_F(PageBridge, ZBrowserStorageSurvivesARestart) {
    // Stores a value, then closes the window 200 ms later so this script's answer reaches the
    // driver first.
    run("localStorage.setItem('selectedLauncher', 'minecraft'); return null;");
    run("setTimeout(() => window.__TESSARINE__.window.close(), 200); return null;");
    // The window is gone once the driver no longer reaches it.
    for (int i = 0; i < 100 && session().get("/title").ok(); ++i) std::this_thread::sleep_for(100ms);
    // Ends the session whose window is gone before a new one is started through the same driver.
    session().end();

    // Restarts the installer with the same arguments and home; the stored value must come back
    // from disk.
    tess::testing::WebDriverSession again(*environment->driver, TESSARINE_INSTALLER_PATH,
                                          environment->installer_args());
    ASSERT_TRUE(again.ok()) << again.failure();
    auto stored = again.run("return localStorage.getItem('selectedLauncher');");
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(*stored, "minecraft");
    // The storage must sit under the isolated home's data directory.
    EXPECT_TRUE(std::filesystem::exists(home() / ".local" / "share" / "com.tessarine.installer" / "localstorage"));
}

}  // namespace
