// A player who cancels while the pack's files come in is back on the confirmation screen without
// an error, and the next installation runs to the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/journey.hpp"

namespace tess::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::read_text;
using ::testing::SizeIs;

TEST_F(Journey, CancelThenInstall) {
    testing::SamplePack pack;
    pack.version_id("1.0.0").minecraft("1.20.1").fabric("0.15.11");
    for (const char* name : {"mods/uno.jar", "mods/dos.jar", "mods/tres.jar"}) {
        pack.listed(name, std::string(512 * 1024, name[5]));
    }
    publish(pack);
    // Slow enough that the player sees the files coming in and cancels meanwhile.
    modrinth_.pace_files("1.0.0/", 16 * 1024, 100ms);
    prepare_minecraft(minecraft_);

    auto window = open_installer();
    ASSERT_TRUE(window->ok());
    ASSERT_TRUE(window->wait_for_text("¿Qué launcher estas usando?"));
    ASSERT_TRUE(window->click("Confirmar selección"));
    ASSERT_TRUE(window->wait_for_primary("INSTALAR"));
    ASSERT_TRUE(window->click("INSTALAR"));
    ASSERT_TRUE(window->click("CONTINUAR"));
    ASSERT_TRUE(window->wait_for_text("Confirma la instalación"));
    ASSERT_TRUE(window->wait_for_primary("INSTALAR"));
    // Notes when the back end ends the run, which the page shows nothing of.
    window->run(
        "window.__installDone = []; window.__TESSARINE__.listen('install-done', (m) => "
        "window.__installDone.push(m.payload)); return null;");
    ASSERT_TRUE(window->click("INSTALAR"));
    ASSERT_TRUE(window->wait_for_text("Descargando archivos: "));
    window->screenshot("downloading");
    ASSERT_TRUE(window->click("Cancelar"));

    ASSERT_TRUE(window->wait_for_text("Confirma la instalación"));
    ASSERT_TRUE(window->wait_for_primary("INSTALAR"));
    EXPECT_THAT(window->alerts(), IsEmpty());
    window->screenshot("cancelled");
    Value done;
    for (int i = 0; i < 600 && done.empty(); ++i) {
        done = window->run("return window.__installDone;");
        if (done.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_THAT(done, SizeIs(1)) << "the back end did not end the cancelled run";
    EXPECT_EQ(done[0]["error_message"], "Installation cancelled by user");
    // The end of the cancelled run shows nothing.
    EXPECT_THAT(window->alerts(), IsEmpty());
    EXPECT_THAT(window->text(), Not(HasSubstr("Error")));
    EXPECT_THAT(window->text(), HasSubstr("Confirma la instalación"));
    EXPECT_FALSE(std::filesystem::exists(instance_ / "mrpack_meta.json")) << "the cancelled run went on";

    modrinth_.pace_files("1.0.0/", 256 * 1024, 10ms);
    ASSERT_TRUE(window->click("INSTALAR"));
    ASSERT_TRUE(window->wait_for_text("¡Instalación completada con éxito!"));
    EXPECT_THAT(window->alerts(), IsEmpty());
    window->screenshot("installed");
    for (const char* name : {"mods/uno.jar", "mods/dos.jar", "mods/tres.jar"}) {
        EXPECT_EQ(read_text(instance_ / name), std::string(512 * 1024, name[5])) << name;
    }
    EXPECT_EQ(read_json(instance_ / "mrpack_meta.json").value("version_number", ""), "1.0.0");
    EXPECT_THAT(instance_profiles(minecraft_), SizeIs(1));
    window->close(*display_);
}

}  // namespace
}  // namespace tess::e2e
