// Updates offered when Modrinth publishes a newer version: the update keeps what is the player's
// and fetches only what changed, a downgrade starts clean, and an update that fails midway leaves
// the previous installation as it was.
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
using ::testing::UnorderedElementsAre;
using testing::write_text;

// Each mod file's content is its name and version, so reading a jar back tells which version of it
// is on disk.
const std::string aventura = "aventura 2.3";
const std::string rendimiento_1 = "rendimiento 1.0";
// rendimiento changes between 1.0.0 and 1.1.0, and aventura does not; this difference decides
// which files the update must fetch.
const std::string rendimiento_2 = "rendimiento 1.1";
// nuevo exists only in 1.1.0, so the downgrade must remove it.
const std::string nuevo = "nuevo 0.1";

testing::SamplePack version_1_0_0() {
    testing::SamplePack pack;
    pack.version_id("1.0.0").minecraft("1.20.1").fabric("0.15.11");
    pack.listed("mods/aventura.jar", aventura);
    pack.listed("mods/rendimiento.jar", rendimiento_1);
    // The pack sets "normal" here and 1.1.0 sets "dificil", so this file's content shows which
    // version's override was applied.
    pack.override_file("overrides", "config/tessarine.toml", "dificultad = \"normal\"\n");
    return pack;
}

// 1.1.0: one mod unchanged, one changed, one new; the pack's own setting changed.
testing::SamplePack version_1_1_0() {
    testing::SamplePack pack;
    pack.version_id("1.1.0").minecraft("1.20.1").fabric("0.15.11");
    pack.listed("mods/aventura.jar", aventura);
    pack.listed("mods/rendimiento.jar", rendimiento_2);
    pack.listed("mods/nuevo.jar", nuevo);
    pack.override_file("overrides", "config/tessarine.toml", "dificultad = \"dificil\"\n");
    return pack;
}

// What the player added to the instance after installing it.
void add_players_own_files(const std::filesystem::path& instance) {
    write_text(instance / "resourcepacks" / "mi-paquete.zip", "mis texturas");
    // This file sits in config beside the pack's own tessarine.toml. The update must keep it while
    // replacing the pack's file, and the downgrade's clean configuration removes it.
    write_text(instance / "config" / "mis-teclas.txt", "saltar = espacio\n");
    // Saves survive both the update and the downgrade, unlike the config file.
    write_text(instance / "saves" / "Mi mundo" / "level.dat", "mi mundo");
}

// From the modpack screen of an installation that is not the latest: the update through the
// directory and confirmation screens, to the result screen.
void run_update(InstallerWindow& window, const std::string& installed, const std::string& latest) {
    // The caller must be on the modpack screen with ACTUALIZAR offered. The confirmation screen
    // reuses the same label, so the second click waits for it as the primary button first.
    ASSERT_TRUE(window.click("ACTUALIZAR"));
    ASSERT_TRUE(window.wait_for_text("Elige dónde quieres instalar el modpack"));
    ASSERT_TRUE(window.click("CONTINUAR"));
    ASSERT_TRUE(window.wait_for_text("Confirma la instalación"));
    ASSERT_TRUE(window.wait_for_primary("ACTUALIZAR"));
    const std::string confirmation = window.text();
    EXPECT_THAT(confirmation, HasSubstr("v" + latest));
    // The confirmation names both ends, for example "v1.1.0" and "Actualización desde v1.0.0" for
    // the first update.
    EXPECT_THAT(confirmation, HasSubstr("Actualización desde v" + installed));
    EXPECT_THAT(
        confirmation,
        HasSubstr("Precaución: Esta acción reemplazará los archivos existentes. Los archivos personalizados que "
                  "no sean parte del modpack se mantendrán."));
    // Screenshots carry the target version, so the update and the downgrade in one test do not
    // overwrite each other's images.
    window.screenshot("confirmation-" + latest);
    ASSERT_TRUE(window.click("ACTUALIZAR"));
    ASSERT_TRUE(window.wait_for_text("Actualizando modpack"));
    EXPECT_THAT(window.text(), HasSubstr("Por favor espera mientras se actualiza el modpack"));
    ASSERT_TRUE(window.wait_for_text("¡Actualización completada con éxito!"));
    EXPECT_THAT(window.alerts(), IsEmpty());
    window.screenshot("updated-" + latest);
    ASSERT_TRUE(window.click("Continuar"));
    ASSERT_TRUE(window.wait_for_text("¡Actualización Completada!"));
    EXPECT_THAT(window.text(), HasSubstr("El modpack ha sido actualizado correctamente."));
    // Unlike the Modrinth download mode, an installed update offers to play.
    EXPECT_THAT(window.text(), HasSubstr("Jugar Ahora"));
    window.screenshot("result-" + latest);
}

// The modpack screen offering to go from one version to another.
void expect_update_offered(InstallerWindow& window, const std::string& installed, const std::string& latest) {
    // The header row must hold exactly the name, the installed version and an arrow to the offered
    // one. For the downgrade this is "Tessarine", "v1.1.0", "→ v1.0.0".
    ASSERT_TRUE(window.wait_for_primary("ACTUALIZAR"));
    EXPECT_EQ(window.run(R"js(
        const heading = [...document.querySelectorAll('h2')].find((h) => h.innerText.trim() === 'Tessarine');
        return heading ? [...heading.parentElement.children].map((e) => e.innerText.trim()) : null;
    )js"),
              Value::array({"Tessarine", "v" + installed, "→ v" + latest}));
    EXPECT_THAT(window.text(), HasSubstr("¡Actualización disponible!"));
    window.screenshot("offered-" + latest);
}

TEST_F(Journey, UpdateThenDowngrade) {
    publish(version_1_0_0());
    install_through_window();
    add_players_own_files(instance_);

    publish(version_1_1_0());
    // The request count before the update. fetched_listed_files only counts requests after this
    // index, so the installation of 1.0.0 does not count.
    const std::size_t before_update = modrinth_.requests().size();
    {
        auto window = open_installer();
        ASSERT_TRUE(window->ok());
        expect_update_offered(*window, "1.0.0", "1.1.0");
        run_update(*window, "1.0.0", "1.1.0");
        window->close(*display_);
    }
    EXPECT_EQ(read_json(instance_ / "mrpack_meta.json").value("version_number", ""), "1.1.0");
    EXPECT_EQ(read_text(instance_ / "mods" / "aventura.jar"), aventura);
    EXPECT_EQ(read_text(instance_ / "mods" / "rendimiento.jar"), rendimiento_2);
    EXPECT_EQ(read_text(instance_ / "mods" / "nuevo.jar"), nuevo);
    // The pack's override replaced its own setting, while the player's files next to it stay
    // below.
    EXPECT_EQ(read_text(instance_ / "config" / "tessarine.toml"), "dificultad = \"dificil\"\n");
    // What is the player's stays.
    EXPECT_EQ(read_text(instance_ / "resourcepacks" / "mi-paquete.zip"), "mis texturas");
    EXPECT_EQ(read_text(instance_ / "config" / "mis-teclas.txt"), "saltar = espacio\n");
    EXPECT_EQ(read_text(instance_ / "saves" / "Mi mundo" / "level.dat"), "mi mundo");
    // Only the files that changed were fetched.
    EXPECT_THAT(fetched_listed_files("1.1.0", before_update),
                UnorderedElementsAre(listed_file_path("1.1.0", "mods/rendimiento.jar"),
                                     listed_file_path("1.1.0", "mods/nuevo.jar")));
    // Still one profile for the instance: the update rewrote it rather than adding a second.
    EXPECT_THAT(instance_profiles(minecraft_), SizeIs(1));

    // Modrinth takes 1.1.0 back: the newest version is 1.0.0 again, a downgrade.
    modrinth_.withdraw_version("1.1.0");
    // The loader's version folder is named after project_id under versions.
    const auto loader_dir = minecraft_ / "versions" / project_id;
    // A stray file planted in the loader folder shows whether the downgrade clears it.
    write_text(loader_dir / "natives-1.1.0.txt", "left by 1.1.0");
    {
        auto window = open_installer();
        ASSERT_TRUE(window->ok());
        // With 1.1.0 withdrawn, the newest version is older than the installed one, and it is
        // still offered through the same ACTUALIZAR path.
        expect_update_offered(*window, "1.1.0", "1.0.0");
        run_update(*window, "1.1.0", "1.0.0");
        window->close(*display_);
    }
    EXPECT_EQ(read_json(instance_ / "mrpack_meta.json").value("version_number", ""), "1.0.0");
    EXPECT_EQ(read_text(instance_ / "mods" / "rendimiento.jar"), rendimiento_1);
    EXPECT_FALSE(std::filesystem::exists(instance_ / "mods" / "nuevo.jar"));
    // The downgrade starts from a clean configuration and loader folder.
    EXPECT_FALSE(std::filesystem::exists(instance_ / "config" / "mis-teclas.txt"));
    EXPECT_EQ(read_text(instance_ / "config" / "tessarine.toml"), "dificultad = \"normal\"\n");
    // The planted file is gone, yet the loader's JSON is written again with the id project_id.
    EXPECT_FALSE(std::filesystem::exists(loader_dir / "natives-1.1.0.txt"));
    EXPECT_EQ(read_json(loader_dir / (std::string(project_id) + ".json")).value("id", ""), project_id);
    // The player's save survives even the clean downgrade.
    EXPECT_EQ(read_text(instance_ / "saves" / "Mi mundo" / "level.dat"), "mi mundo");
    EXPECT_THAT(instance_profiles(minecraft_), SizeIs(1));
}

TEST_F(Journey, FailedUpdate) {
    publish(version_1_0_0());
    install_through_window();
    add_players_own_files(instance_);
    // Snapshots taken before the failing update, to show afterwards that nothing of it reached the
    // disk.
    const Json profiles_before = read_json(minecraft_ / "launcher_profiles.json");
    const auto loader_file = minecraft_ / "versions" / project_id / (std::string(project_id) + ".json");
    const std::string loader_before = read_text(loader_file);

    // 1.1.0 lists a file that its server cannot give, between two that it can.
    testing::SamplePack broken = version_1_1_0();
    broken.listed("mods/roto.jar", "roto 1.0");
    // despues.jar comes after roto.jar, so an update that wrote files one by one would have
    // stopped before it. Its absence below rules out even partial results.
    broken.listed("mods/despues.jar", "despues 1.0");
    publish(broken);
    const std::string broken_file = listed_file_path("1.1.0", "mods/roto.jar");
    // From here the fake server answers this one path with HTTP 500, until restore_path.
    modrinth_.fail_path(broken_file, 500);

    auto window = open_installer();
    ASSERT_TRUE(window->ok());
    expect_update_offered(*window, "1.0.0", "1.1.0");
    ASSERT_TRUE(window->click("ACTUALIZAR"));
    ASSERT_TRUE(window->click("CONTINUAR"));
    ASSERT_TRUE(window->wait_for_text("Confirma la instalación"));
    ASSERT_TRUE(window->wait_for_primary("ACTUALIZAR"));
    ASSERT_TRUE(window->click("ACTUALIZAR"));

    // The run fails with the back end's own message, and offers to try again.
    ASSERT_TRUE(window->wait_for_text("Reintentar", 120s));
    const std::string alert = window->alerts();
    EXPECT_THAT(alert, HasSubstr("Error"));
    // The message ends in ": " because the server's own error text follows it. The next line
    // checks only that the status code appears in that text.
    EXPECT_THAT(alert, HasSubstr("Error en la instalación: Error downloading file mods/roto.jar: "));
    EXPECT_THAT(alert, HasSubstr("500"));
    EXPECT_THAT(window->text(), HasSubstr("Volver al inicio"));
    EXPECT_THAT(window->text(), Not(HasSubstr("¡Actualización completada con éxito!")));
    // No Continuar: the run never reached a success screen.
    EXPECT_THAT(window->text(), Not(HasSubstr("Continuar")));
    window->screenshot("update-failed");

    // The previous installation is on disk as it was.
    EXPECT_EQ(read_json(instance_ / "mrpack_meta.json").value("version_number", ""), "1.0.0");
    // Every file still holds its 1.0.0 content, and no file of 1.1.0 exists, even those the server
    // could give.
    EXPECT_EQ(read_text(instance_ / "mods" / "aventura.jar"), aventura);
    EXPECT_EQ(read_text(instance_ / "mods" / "rendimiento.jar"), rendimiento_1);
    EXPECT_FALSE(std::filesystem::exists(instance_ / "mods" / "nuevo.jar"));
    EXPECT_FALSE(std::filesystem::exists(instance_ / "mods" / "roto.jar"));
    EXPECT_FALSE(std::filesystem::exists(instance_ / "mods" / "despues.jar"));
    EXPECT_EQ(read_text(instance_ / "config" / "tessarine.toml"), "dificultad = \"normal\"\n");
    EXPECT_EQ(read_text(instance_ / "resourcepacks" / "mi-paquete.zip"), "mis texturas");
    EXPECT_EQ(read_text(instance_ / "config" / "mis-teclas.txt"), "saltar = espacio\n");
    EXPECT_EQ(read_text(instance_ / "saves" / "Mi mundo" / "level.dat"), "mi mundo");
    // The loader's JSON is unchanged byte for byte.
    EXPECT_EQ(read_text(loader_file), loader_before);
    // The launcher still has the installation's profile, and the player's own as they were.
    auto profiles = instance_profiles(minecraft_);
    ASSERT_THAT(profiles, SizeIs(1));
    // The instance's own profile is checked by count and lastVersionId rather than for equality.
    // The loop below compares only the player's profiles.
    EXPECT_EQ(profiles[0].value("lastVersionId", ""), project_id);
    Json profiles_after = read_json(minecraft_ / "launcher_profiles.json");
    for (const auto& [key, profile] : profiles_before["profiles"].items()) {
        if (profile.value("gameDir", "") != instance_.string()) {
            EXPECT_EQ(profiles_after["profiles"][key], profile) << key;
        }
    }

    // Once the server gives the file, "Reintentar" completes the update.
    modrinth_.restore_path(broken_file);
    // Reintentar reruns the update in the same window, now that roto.jar is served again.
    ASSERT_TRUE(window->click("Reintentar"));
    // The long timeout covers the full update run again, with downloads.
    ASSERT_TRUE(window->wait_for_text("¡Actualización completada con éxito!", 120s));
    EXPECT_THAT(window->alerts(), IsEmpty());
    window->screenshot("update-retried");
    EXPECT_EQ(read_json(instance_ / "mrpack_meta.json").value("version_number", ""), "1.1.0");
    EXPECT_EQ(read_text(instance_ / "mods" / "roto.jar"), "roto 1.0");
    // The retried update wrote both the file that failed and the one after it, while the player's
    // files stayed.
    EXPECT_EQ(read_text(instance_ / "mods" / "despues.jar"), "despues 1.0");
    EXPECT_EQ(read_text(instance_ / "resourcepacks" / "mi-paquete.zip"), "mis texturas");
    window->close(*display_);
}

}  // namespace
}  // namespace tess::e2e
