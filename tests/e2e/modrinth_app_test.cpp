// A player of the Modrinth App: the pack's .mrpack saved in the Downloads subfolder and opened with
// the desktop's default application.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/journey.hpp"

namespace tess::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::read_text;
using testing::write_text;

// The test starts from a fresh home, so the launcher question is the first screen, and choosing
// Modrinth leads into the download path rather than the installation path.
TEST_F(Journey, ModrinthAppDownload) {
    testing::SamplePack pack;
    pack.version_id("1.0.0").minecraft("1.20.1").fabric("0.15.11").listed("mods/aventura.jar", "aventura 2.3");
    // publish returns the archive exactly as the fake Modrinth serves it, and the saved file is
    // compared against it byte for byte further down.
    const std::string archive = publish(pack);
    // A Spanish desktop names its Downloads folder itself.
    write_text(home_ / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
    // The expected path follows the XDG_DOWNLOAD_DIR value written just above, not a fixed
    // Downloads name. If user-dirs.dirs were ignored, the file would land elsewhere and the
    // comparisons below would not match.
    const auto saved = home_ / "Descargas" / "tessarine" / "Tessarine-1.0.0.mrpack";

    auto window = open_installer();
    ASSERT_TRUE(window->ok());
    ASSERT_TRUE(window->wait_for_text("¿Qué launcher estas usando?"));
    ASSERT_TRUE(window->click("Modrinth"));
    window->screenshot("launcher");
    ASSERT_TRUE(window->click("Confirmar selección"));
    ASSERT_TRUE(window->wait_for_text("Información"));
    // Waiting for CONTINUAR to be the primary button lets the modpack screen finish loading before
    // its text is checked for the version.
    ASSERT_TRUE(window->wait_for_primary("CONTINUAR"));
    EXPECT_THAT(window->text(), HasSubstr("v1.0.0"));
    window->screenshot("modpack");

    // No directory screen: straight to the confirmation of the download.
    ASSERT_TRUE(window->click("CONTINUAR"));
    ASSERT_TRUE(window->wait_for_text("Confirma la descarga"));
    ASSERT_TRUE(window->wait_for_primary("DESCARGAR"));
    const std::string confirmation = window->text();
    EXPECT_THAT(confirmation, HasSubstr("Nota: Esta modalidad crea una nueva instancia por actualización. Te "
                                        "recomendamos manejar las actualizaciones a través de Modrinth."));
    // This mode has no directory screen, so the confirmation must not name an installation folder.
    EXPECT_THAT(confirmation, Not(HasSubstr("Carpeta de instalación:")));
    window->screenshot("confirmation");

    ASSERT_TRUE(window->click("DESCARGAR"));
    ASSERT_TRUE(window->wait_for_text("Descargando modpack"));
    EXPECT_THAT(window->text(), HasSubstr("Por favor espera mientras se descarga el modpack"));
    ASSERT_TRUE(window->wait_for_text("¡Descarga completada con éxito!"));
    // An empty alert area is the only sign here that the download raised no error.
    EXPECT_THAT(window->alerts(), IsEmpty());
    window->screenshot("downloaded");
    ASSERT_TRUE(window->click("Continuar"));
    ASSERT_TRUE(window->wait_for_text("¡Descarga Completada!"));
    const std::string result = window->text();
    EXPECT_THAT(result, HasSubstr("El modpack ha sido descargado correctamente. Ahora puedes abrirlo con el launcher "
                                  "de Modrinth."));
    EXPECT_THAT(result, HasSubstr("Nota: Esta herramienta solo descarga el archivo .mrpack de Modrinth, para manejar "
                                  "actualizaciones hazlo directamente desde el launcher de Modrinth."));
    EXPECT_THAT(result, HasSubstr("Cerrar"));
    EXPECT_THAT(result, Not(HasSubstr("Jugar Ahora")));
    window->screenshot("result");

    // The archive as Modrinth serves it, in the Downloads subfolder; nothing installed.
    EXPECT_EQ(read_text(saved).size(), archive.size());
    // The == with a short message avoids EXPECT_EQ printing two whole archives on a mismatch. The
    // size check just above gives the readable hint.
    EXPECT_TRUE(read_text(saved) == archive) << "the saved archive differs from the published one";
    // The default Minecraft directory is never created: this mode only downloads and installs
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(minecraft_));

    // Checked before the click, so any xdg-open record afterwards comes from "Abrir en Modrinth"
    // alone.
    EXPECT_THAT(recorded("xdg-open"), IsEmpty());
    ASSERT_TRUE(window->click("Abrir en Modrinth"));
    EXPECT_TRUE(window->wait_until_closed(*display_));
    // Exactly one start of xdg-open, with the saved archive's path, and the Minecraft Launcher
    // never started.
    EXPECT_THAT(recorded("xdg-open"), ElementsAre("started " + saved.string()));
    EXPECT_THAT(recorded("minecraft-launcher"), IsEmpty());
}

}  // namespace
}  // namespace tess::e2e
