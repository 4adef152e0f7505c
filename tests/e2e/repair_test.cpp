// A profile the player deleted in the Minecraft Launcher is noticed and repaired, with a backup of
// launcher_profiles.json, without installing the pack again; in the default Minecraft directory and
// in another one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/journey.hpp"

namespace tess::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::read_text;
using ::testing::SizeIs;
using testing::write_text;

// Both repair tests publish this same pack. The override file puts pack-owned content beside the
// mod, so the instance holds more than listed files.
testing::SamplePack pack() {
    testing::SamplePack pack;
    pack.version_id("1.0.0").minecraft("1.20.1").fabric("0.15.11");
    pack.listed("mods/aventura.jar", "aventura 2.3");
    pack.override_file("overrides", "config/tessarine.toml", "dificultad = \"normal\"\n");
    return pack;
}

// What the Minecraft Launcher leaves when the player deletes the installation's profile.
void delete_instance_profile(const std::filesystem::path& minecraft) {
    const auto file = minecraft / "launcher_profiles.json";
    Json profiles = read_json(file);
    // A profile counts as the installation's only when its gameDir equals this instance path
    // exactly. Every other profile, the player's own included, is copied unchanged.
    const std::string instance = (minecraft / "instances" / "tessarine").string();
    Json kept = Json::object();
    for (const auto& [key, profile] : profiles["profiles"].items()) {
        if (profile.value("gameDir", "") != instance) kept[key] = profile;
    }
    profiles["profiles"] = kept;
    // Written with two-space indentation. The tests read this text back as "before", and the
    // repair's backup must match it byte for byte.
    write_text(file, profiles.dump(2));
}

// From the confirmation screen in repair mode to the result screen.
void run_repair(InstallerWindow& window) {
    // The caller must already be past the directory screen. These are ASSERTs in a void helper, so
    // a failure returns from this helper only and the calling test goes on.
    ASSERT_TRUE(window.wait_for_text("Confirma la instalación"));
    ASSERT_TRUE(window.wait_for_primary("REPARAR"));
    EXPECT_THAT(window.text(),
                HasSubstr("Reparación necesaria: El perfil fue eliminado del Launcher de Minecraft. Esta "
                          "acción reparará la instalación y recreará el perfil en el launcher."));
    window.screenshot("repair-confirmation");
    ASSERT_TRUE(window.click("REPARAR"));
    ASSERT_TRUE(window.wait_for_text("Reparando modpack"));
    EXPECT_THAT(window.text(), HasSubstr("Por favor espera mientras se repara el modpack"));
    ASSERT_TRUE(window.wait_for_text("¡Reparación completada con éxito!"));
    // The profile message appears on the progress screen, before Continuar leads to the result
    // screen.
    EXPECT_THAT(window.text(), HasSubstr("Perfil recreado con éxito"));
    EXPECT_THAT(window.alerts(), IsEmpty());
    window.screenshot("repaired");
    ASSERT_TRUE(window.click("Continuar"));
    ASSERT_TRUE(window.wait_for_text("¡Reparación Completada!"));
    EXPECT_THAT(window.text(),
                HasSubstr("El modpack ha sido reparado correctamente y se ha recreado el perfil en el Launcher."));
    window.screenshot("repair-result");
}

// The profile is back, and the backup holds the file as the repair found it.
void expect_repaired(const std::filesystem::path& minecraft, const std::string& before) {
    auto profiles = instance_profiles(minecraft);
    // Exactly one profile for the instance: recreated, not duplicated. On failure the whole file
    // is printed to show what the repair wrote.
    ASSERT_THAT(profiles, SizeIs(1)) << read_text(minecraft / "launcher_profiles.json");
    EXPECT_EQ(profiles[0].value("lastVersionId", ""), project_id);
    EXPECT_EQ(profiles[0].value("name", ""), "Tessarine");
    // The backup must hold the file as it was after the deletion, not the file from the first
    // installation.
    EXPECT_EQ(read_text(minecraft / "launcher_profiles.json.bak"), before);
    Json kept = Json::parse(before), now = read_json(minecraft / "launcher_profiles.json");
    // Only the keys of the kept profiles are checked, so the recreated profile may take any key.
    // Each of the player's profiles must come through the repair unchanged.
    for (const auto& [key, profile] : kept["profiles"].items()) EXPECT_EQ(now["profiles"][key], profile) << key;
}

TEST_F(Journey, RepairDefaultDirectory) {
    publish(pack());
    install_through_window();
    delete_instance_profile(minecraft_);
    const std::string before = read_text(minecraft_ / "launcher_profiles.json");
    // The request count before the repair. fetched_listed_files only looks at requests after this
    // index, so downloads from the first installation do not count.
    const std::size_t before_repair = modrinth_.requests().size();

    auto window = open_installer();
    ASSERT_TRUE(window->ok());
    ASSERT_TRUE(window->wait_for_primary("REPARAR"));
    // Lists the texts of the heading's siblings. The header row must hold exactly the name and the
    // repair badge, with no version or arrow as on an update.
    EXPECT_EQ(window->run(R"js(
        const heading = [...document.querySelectorAll('h2')].find((h) => h.innerText.trim() === 'Tessarine');
        return heading ? [...heading.parentElement.children].map((e) => e.innerText.trim()) : null;
    )js"),
              Value::array({"Tessarine", "Reparación necesaria"}));
    EXPECT_THAT(window->text(), HasSubstr("La instalación necesita ser reparada. El perfil en el Launcher de Minecraft "
                                          "fue eliminado."));
    window->screenshot("repair-offered");
    ASSERT_TRUE(window->click("REPARAR"));
    ASSERT_TRUE(window->wait_for_text("Elige dónde quieres instalar el modpack"));
    // No folder is chosen on this screen, so the repair runs in the default directory where the
    // profile was deleted.
    ASSERT_TRUE(window->click("CONTINUAR"));
    run_repair(*window);
    window->close(*display_);

    expect_repaired(minecraft_, before);
    // Nothing was installed again.
    EXPECT_THAT(fetched_listed_files("1.0.0", before_repair), IsEmpty());
    EXPECT_EQ(read_json(instance_ / "mrpack_meta.json").value("version_number", ""), "1.0.0");
}

TEST_F(Journey, RepairOtherDirectory) {
    publish(pack());
    const auto other = temp_ / "minecraft-juegos";
    prepare_minecraft(other);
    const auto other_instance = other / "instances" / "tessarine";

    // The first installation goes into the other directory.
    {
        auto window = open_installer();
        ASSERT_TRUE(window->ok());
        ASSERT_TRUE(window->wait_for_text("¿Qué launcher estas usando?"));
        ASSERT_TRUE(window->click("Confirmar selección"));
        ASSERT_TRUE(window->wait_for_primary("INSTALAR"));
        ASSERT_TRUE(window->click("INSTALAR"));
        ASSERT_TRUE(window->wait_for_text("Elige dónde quieres instalar el modpack"));
        // The first installation is pointed at the second directory instead of the default one.
        choose_folder(*window, other);
        ASSERT_TRUE(window->click("CONTINUAR"));
        ASSERT_TRUE(window->wait_for_text("Confirma la instalación"));
        ASSERT_TRUE(window->wait_for_primary("INSTALAR"));
        ASSERT_TRUE(window->click("INSTALAR"));
        ASSERT_TRUE(window->wait_for_text("¡Instalación completada con éxito!"));
        window->close(*display_);
    }
    // One profile in the other directory and no instance in the default one show the first
    // installation went only to the other directory.
    ASSERT_THAT(instance_profiles(other), SizeIs(1));
    EXPECT_FALSE(std::filesystem::exists(instance_));
    delete_instance_profile(other);
    const std::string before = read_text(other / "launcher_profiles.json");
    const std::size_t before_repair = modrinth_.requests().size();

    auto window = open_installer();
    ASSERT_TRUE(window->ok());
    // The default directory holds nothing: the modpack screen cannot know of the other one.
    ASSERT_TRUE(window->wait_for_primary("INSTALAR"));
    // Only after the other directory is chosen does the installer find the deleted profile there
    // and switch to the repair confirmation that run_repair expects.
    ASSERT_TRUE(window->click("INSTALAR"));
    ASSERT_TRUE(window->wait_for_text("Elige dónde quieres instalar el modpack"));
    choose_folder(*window, other);
    ASSERT_TRUE(window->click("CONTINUAR"));
    run_repair(*window);
    window->close(*display_);

    expect_repaired(other, before);
    EXPECT_THAT(fetched_listed_files("1.0.0", before_repair), IsEmpty());
    EXPECT_EQ(read_json(other_instance / "mrpack_meta.json").value("version_number", ""), "1.0.0");
    // The default directory got no backup file: the repair touched only the chosen directory's
    // launcher_profiles.json.
    EXPECT_FALSE(std::filesystem::exists(minecraft_ / "launcher_profiles.json.bak"));
}

}  // namespace
}  // namespace tess::e2e
