// The log viewer: Control+L shows the log of the run, Escape closes it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/journey.hpp"

namespace tess::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_text;
using ::testing::SizeIs;

constexpr const char* control = "\xEE\x80\x89";  // WebDriver's Control key, U+E009
constexpr const char* shift = "\xEE\x80\x88";    // U+E008
constexpr const char* escape = "\xEE\x80\x8C";   // U+E00C

TEST_F(Journey, LogViewer) {
    testing::SamplePack pack;
    pack.version_id("1.0.0").minecraft("1.20.1").fabric("0.15.11").listed("mods/aventura.jar", "aventura 2.3");
    publish(pack);

    auto window = open_installer();
    ASSERT_TRUE(window->ok());
    ASSERT_TRUE(window->wait_for_text("¿Qué launcher estas usando?"));
    auto logs = log_files();
    ASSERT_THAT(logs, SizeIs(1));

    // Only the lower-case key opens it: not with Shift held.
    ASSERT_TRUE(window->press({control, shift, "L"}));
    EXPECT_FALSE(window->wait_for_text("Application Logs", 2s));
    EXPECT_THAT(window->text(), Not(HasSubstr("View Logs")));

    ASSERT_TRUE(window->press({control, "l"}));
    ASSERT_TRUE(window->wait_for_text("Log file: " + logs[0].string()));
    const std::string viewer = window->text();
    for (const char* part : {"Application Logs", "Refresh", "Open in Editor", "Close", "View Logs"}) {
        EXPECT_THAT(viewer, HasSubstr(part));
    }
    // The run's own log as it stood when the viewer opened: the file begins with what is shown.
    Value shown = window->run("return document.querySelector('pre').textContent;");
    ASSERT_TRUE(shown.is_string());
    const std::string content = shown.get<std::string>();
    EXPECT_THAT(content, HasSubstr("Version: 0.1.0"));
    EXPECT_THAT(content, HasSubstr("Front end loaded: tessarine://"));
    EXPECT_EQ(read_text(logs[0]).rfind(content, 0), 0u) << content;
    window->screenshot("log-viewer");

    ASSERT_TRUE(window->press({escape}));
    ASSERT_TRUE(window->wait_without_text("Application Logs"));
    EXPECT_THAT(window->text(), HasSubstr("¿Qué launcher estas usando?"));
    window->screenshot("log-viewer-closed");

    // The "View Logs" button stays and opens it again; "Close" closes it.
    ASSERT_TRUE(window->click("View Logs"));
    ASSERT_TRUE(window->wait_for_text("Log file: "));
    ASSERT_TRUE(window->click("Close"));
    ASSERT_TRUE(window->wait_without_text("Application Logs"));
    window->close(*display_);
}

}  // namespace
}  // namespace tess::e2e
