// First start without a stored launcher: the launcher choice, then the modpack screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/journey.hpp"

namespace tess::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(Journey, FirstStart) {
    // Two versions are published; the screen must show the newer 1.0.0, and its changelog contains
    // a line of only spaces.
    publish(testing::SamplePack().version_id("0.9.0").fabric("0.15.11").listed("mods/a.jar", "a"));
    publish(testing::SamplePack().version_id("1.0.0").fabric("0.15.11").listed("mods/a.jar", "a"),
            "## Novedades\n\n- Nuevas aventuras en el End\n   \n- Mejor rendimiento\n");
    auto window = open_installer();
    ASSERT_TRUE(window->ok());

    ASSERT_TRUE(window->wait_for_text("¿Qué launcher estas usando?"));
    const std::string launchers = window->text();
    for (const char* part : {"Minecraft Oficial", "Launcher oficial de Mojang", "Modrinth",
                             "Launcher moderno optimizado para modpacks", "Confirmar selección"}) {
        EXPECT_THAT(launchers, HasSubstr(part));
    }
    // An empty primary label means no navigation bar is on screen.
    EXPECT_EQ(window->primary_label(), "") << "the launcher screen has no navigation bar";
    // The window title carries the installer's version in brackets.
    EXPECT_TRUE(display_->wait_for_window(std::string(window_title) + " [v0.1.0]", 30s)) << "the title has no version";
    EXPECT_THAT(launchers, HasSubstr("Versión 0.1.0"));
    window->screenshot("launcher");

    ASSERT_TRUE(window->click("Modrinth"));
    ASSERT_TRUE(window->click("Minecraft Oficial"));
    // Only the last clicked launcher is pressed, so choosing one deselects the other.
    EXPECT_EQ(window->run("return [...document.querySelectorAll('button[aria-pressed=true]')]"
                          ".map((b) => b.innerText.trim().split('\\n')[0]);"),
              Value::array({"Minecraft Oficial"}));
    window->screenshot("launcher-chosen");
    ASSERT_TRUE(window->click("Confirmar selección"));

    ASSERT_TRUE(window->wait_for_primary("INSTALAR"));
    // Collects the texts next to the pack heading, so name and version must be siblings in that
    // order.
    EXPECT_EQ(window->run(R"js(
        const heading = [...document.querySelectorAll('h2')].find((h) => h.innerText.trim() === 'Tessarine');
        return heading ? [...heading.parentElement.children].map((e) => e.innerText.trim()) : null;
    )js"),
              Value::array({"Tessarine", "v1.0.0"}));
    const std::string modpack = window->text();
    EXPECT_THAT(modpack, HasSubstr("Información"));
    EXPECT_THAT(modpack, Not(HasSubstr("¡Actualización disponible!")));
    // The changelog's lines that are not blank, each behind a bullet.
    EXPECT_EQ(window->run("return [...document.querySelectorAll('li')].map((li) => li.innerText.replace(/\\s+/g, ' ')"
                          ".trim());"),
              Value::array({"• ## Novedades", "• - Nuevas aventuras en el End", "• - Mejor rendimiento"}));
    // The confirmed choice persists in localStorage under the key "minecraft", not under its
    // display label.
    EXPECT_EQ(window->run("return localStorage.getItem('selectedLauncher');"), "minecraft");
    window->screenshot("modpack");
    window->close(*display_);
}

}  // namespace
}  // namespace tess::e2e
