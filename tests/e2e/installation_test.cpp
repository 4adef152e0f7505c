// A fresh installation from the first start to the game launcher, and the second start of an
// installation that is up to date.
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
using ::testing::SizeIs;
using testing::write_text;

// The pack of these journeys: three listed files large enough for the percentage to move while
// the stand-in sends them slowly, and overrides.
testing::SamplePack first_pack() {
    // Each listed file is 1 << 20 = 1048576 bytes of one letter, so its content can be checked
    // byte for byte after installation.
    testing::SamplePack pack;
    pack.version_id("1.0.0").minecraft("1.20.1").fabric("0.15.11");
    pack.listed("mods/aventura.jar", std::string(1 << 20, 'a'));
    pack.listed("mods/rendimiento.jar", std::string(1 << 20, 'r'));
    pack.listed("resourcepacks/tessarine-textures.zip", std::string(1 << 20, 't'));
    pack.override_file("overrides", "config/tessarine.toml", "dificultad = \"normal\"\n");
    pack.override_file("overrides", "options.txt", "lang:es_es\n");
    return pack;
}

TEST_F(Journey, FreshInstallation) {
    publish(first_pack());
    // Slows file delivery so the progress percentage can be seen between 0 and 100.
    modrinth_.pace_files("1.0.0/", 32 * 1024, 40ms);
    prepare_minecraft(minecraft_);
    // Kept so that the player's own profiles and settings can be compared after installation.
    const std::string profiles_before = read_text(minecraft_ / "launcher_profiles.json");
    // A folder that looks nearly like a Minecraft directory: profiles, but "versions" is a file.
    const auto not_minecraft = temp_ / "juegos";
    // Has a profiles file, but "versions" is a plain file, so the folder must be refused.
    write_text(not_minecraft / "launcher_profiles.json", "{\"profiles\": {}}");
    write_text(not_minecraft / "versions", "");

    auto window = open_installer();
    ASSERT_TRUE(window->ok());
    ASSERT_TRUE(window->wait_for_text("¿Qué launcher estas usando?"));
    ASSERT_TRUE(window->click("Minecraft Oficial"));
    ASSERT_TRUE(window->click("Confirmar selección"));
    ASSERT_TRUE(window->wait_for_primary("INSTALAR"));
    ASSERT_TRUE(window->click("INSTALAR"));

    // The directory screen offers the default Minecraft directory.
    ASSERT_TRUE(window->wait_for_text("Selecciona la carpeta de instalación"));
    for (const char* part :
         {"Elige dónde quieres instalar el modpack", "Directorio del Juego Minecraft (.minecraft)", "Explorar"}) {
        EXPECT_THAT(window->text(), HasSubstr(part));
    }
    EXPECT_TRUE(window->wait_for_primary("CONTINUAR"));
    window->screenshot("directory");

    // The refused folder must leave the wizard on the directory screen with an alert.
    choose_folder(*window, not_minecraft);
    ASSERT_TRUE(window->click("CONTINUAR"));
    ASSERT_TRUE(window->wait_for_text("La carpeta seleccionada no es un directorio de Minecraft válido"));
    EXPECT_THAT(window->alerts(), HasSubstr("La carpeta seleccionada no es un directorio de Minecraft válido"));
    EXPECT_THAT(window->text(), HasSubstr("Elige dónde quieres instalar el modpack")) << "the refused folder was taken";
    window->screenshot("directory-refused");

    choose_folder(*window, minecraft_);
    ASSERT_TRUE(window->click("CONTINUAR"));
    ASSERT_TRUE(window->wait_for_text("Confirma la instalación"));
    ASSERT_TRUE(window->wait_for_primary("INSTALAR"));
    const std::string confirmation = window->text();
    for (const std::string& part :
         std::vector<std::string>{"Revisa los detalles antes de continuar", "Modpack", "Tessarine", "Versión", "v1.0.0",
                                  "Carpeta de instalación:", minecraft_.string()}) {
        EXPECT_THAT(confirmation, HasSubstr(part));
    }
    // A valid game directory shows no caution note and no refusal text on the confirmation.
    EXPECT_THAT(confirmation, Not(HasSubstr("Precaución:")));
    EXPECT_THAT(confirmation, Not(HasSubstr("La carpeta seleccionada no es un directorio de Minecraft válido")));
    window->screenshot("confirmation");

    // Recording starts before INSTALAR is clicked, so every percentage of the run is captured.
    window->record_percentages();
    ASSERT_TRUE(window->click("INSTALAR"));
    ASSERT_TRUE(window->wait_for_text("Descargando archivos: "));
    EXPECT_THAT(window->text(), HasSubstr("Instalando modpack"));
    EXPECT_THAT(window->text(), HasSubstr("Por favor espera mientras se instala el modpack"));
    window->screenshot("progress");
    ASSERT_TRUE(window->wait_for_text("¡Instalación completada con éxito!"));
    EXPECT_THAT(window->alerts(), IsEmpty());
    window->screenshot("installed");

    // The percentage moved through the download and ended full.
    std::vector<double> seen = window->seen_percentages();
    std::vector<double> between;
    // Only values strictly between 0 and 100 are kept, since 0 and 100 can repeat at the start and
    // the end; at least two of them, in non-decreasing order, show the bar moved forward.
    for (double value : seen) {
        if (value > 0 && value < 100) between.push_back(value);
    }
    EXPECT_GE(between.size(), 2u) << "the percentage did not move: " << ::testing::PrintToString(seen);
    EXPECT_TRUE(std::is_sorted(between.begin(), between.end())) << ::testing::PrintToString(seen);
    ASSERT_FALSE(seen.empty());
    // The last value seen must be exactly 100.
    EXPECT_EQ(seen.back(), 100);

    ASSERT_TRUE(window->click("Continuar"));
    ASSERT_TRUE(window->wait_for_text("¡Instalación Completada!"));
    EXPECT_THAT(window->text(), HasSubstr("El modpack ha sido instalado correctamente."));
    EXPECT_THAT(window->text(), HasSubstr("Cerrar"));
    window->screenshot("result");

    // On disk: the instance with the pack's files, its record, the loader version and the profile.
    EXPECT_EQ(read_text(instance_ / "mods" / "aventura.jar"), std::string(1 << 20, 'a'));
    EXPECT_EQ(read_text(instance_ / "mods" / "rendimiento.jar"), std::string(1 << 20, 'r'));
    EXPECT_EQ(read_text(instance_ / "resourcepacks" / "tessarine-textures.zip"), std::string(1 << 20, 't'));
    EXPECT_EQ(read_text(instance_ / "config" / "tessarine.toml"), "dificultad = \"normal\"\n");
    EXPECT_EQ(read_json(instance_ / "mrpack_meta.json").value("version_number", ""), "1.0.0");
    // The loader version is written under versions/<project_id>/<project_id>.json and inherits
    // from the pack's game version 1.20.1.
    Json loader = read_json(minecraft_ / "versions" / project_id / (std::string(project_id) + ".json"));
    EXPECT_EQ(loader.value("id", ""), project_id);
    EXPECT_EQ(loader.value("inheritsFrom", ""), "1.20.1");
    auto profiles = instance_profiles(minecraft_);
    // Exactly one profile belongs to the instance, and it starts the loader version by project_id.
    ASSERT_THAT(profiles, SizeIs(1)) << read_text(minecraft_ / "launcher_profiles.json");
    EXPECT_EQ(profiles[0].value("lastVersionId", ""), project_id);
    EXPECT_EQ(profiles[0].value("name", ""), "Tessarine");
    EXPECT_EQ(profiles[0].value("type", ""), "custom");
    // The player's own profiles are all still there.
    Json before = Json::parse(profiles_before), after = read_json(minecraft_ / "launcher_profiles.json");
    // Every profile present before is unchanged afterwards; the installer only adds its own.
    for (const auto& [key, profile] : before["profiles"].items()) EXPECT_EQ(after["profiles"][key], profile) << key;
    EXPECT_EQ(after["settings"], before["settings"]);
    // Nothing went into the refused folder.
    EXPECT_FALSE(std::filesystem::exists(not_minecraft / "instances"));

    // "Jugar Ahora" starts the Minecraft Launcher; the window then closes by itself.
    EXPECT_THAT(recorded("minecraft-launcher"), IsEmpty());
    ASSERT_TRUE(window->click("Jugar Ahora"));
    ASSERT_TRUE(window->wait_for_text("Iniciando el launcher de Minecraft..."));
    window->screenshot("launching");
    EXPECT_TRUE(window->wait_until_closed(*display_));
    // Exactly one start of the launcher is recorded.
    EXPECT_THAT(recorded("minecraft-launcher"), ElementsAre("started "));
}

TEST_F(Journey, SecondStartUpToDate) {
    publish(first_pack());
    // Installs once through the window, so the next start finds an up-to-date installation.
    install_through_window();

    auto window = open_installer();
    ASSERT_TRUE(window->ok());
    // No launcher choice and no wizard: straight to the result screen, ready to play.
    ASSERT_TRUE(window->wait_for_text("Jugar Ahora"));
    const std::string result = window->text();
    EXPECT_THAT(result, HasSubstr("¡Instalación Completada!"));
    EXPECT_THAT(result, HasSubstr("El modpack ha sido instalado correctamente."));
    EXPECT_THAT(result, HasSubstr("Cerrar"));
    EXPECT_THAT(result, Not(HasSubstr("¿Qué launcher estas usando?")));
    // An empty primary label means no navigation bar on the result screen.
    EXPECT_EQ(window->primary_label(), "");
    window->screenshot("result");

    ASSERT_TRUE(window->click("Cerrar"));
    EXPECT_TRUE(window->wait_until_closed(*display_));
    // Closing with "Cerrar" shuts the window without starting the launcher.
    EXPECT_THAT(recorded("minecraft-launcher"), IsEmpty());
}

}  // namespace
}  // namespace tess::e2e
