// The installer's own update: a newer signed installer is offered in a banner; "Más tarde" hides
// it, and in a later run "Actualizar" installs it over the running program, which starts again
// as the new version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "e2e/journey.hpp"
#include "launchers/profile_icon.hpp"

namespace tess::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::read_text;
using testing::write_text;

const std::filesystem::path installers = TESSARINE_E2E_UPDATE_DIR;

// The programs running from this executable file.
std::vector<pid_t> running_from(const std::filesystem::path& program) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        auto exe = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
        if (!unreadable && exe == program) found.push_back(std::stoi(name));
    }
    return found;
}

// The text of a minisign signature of the file, made with the journey's secret key.
std::string sign(const std::filesystem::path& file, const std::filesystem::path& signature) {
    const std::string command = "minisign -S -s '" + (installers / "key" / "updater.key").string() + "' -m '" +
                                file.string() + "' -x '" + signature.string() + "' -t 'tessarine-installer 0.2.0' " +
                                "</dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_text(signature);
}

TEST_F(Journey, SelfUpdate) {
    for (const char* program : {"tessarine-installer-0.1.0", "tessarine-installer-0.2.0"}) {
        if (!std::filesystem::exists(installers / program)) {
            GTEST_SKIP() << installers / program << " is missing: the test e2e.update_installers builds it";
        }
    }
    testing::SamplePack pack;
    pack.version_id("1.0.0").minecraft("1.20.1").fabric("0.15.11").listed("mods/aventura.jar", "aventura 2.3");
    publish(pack);

    // The player's copy of 0.1.0, and 0.2.0 published beside a manifest that names it.
    const auto program = root_ / "app" / "tessarine-installer";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(installers / "tessarine-installer-0.1.0", program);
    const std::string old_release = read_text(program);
    const std::string new_release = read_text(installers / "tessarine-installer-0.2.0");
    write_text(root_ / "release" / "tessarine-installer", new_release);
    const std::string signature =
        sign(root_ / "release" / "tessarine-installer", root_ / "release" / "tessarine-installer.minisig");
    Json manifest = {
        {"version", "0.2.0"},
        {"notes", "Mejoras del instalador"},
        {"pub_date", "2026-06-01T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", updates_url("/tessarine-installer-0.2.0")}, {"signature", base64_encode(signature)}}}}}};
    serve_update(manifest.dump(), {{"tessarine-installer-0.2.0", new_release}});
    const std::string banner = "Una nueva versión (0.2.0) del Instalador Tessarine está disponible.";
    // The relaunched installer is no child of the driver: whatever happens, it ends with the test.
    struct EndRelaunched {
        std::filesystem::path program;
        ~EndRelaunched() {
            for (pid_t pid : running_from(program)) ::kill(pid, SIGKILL);
        }
    } end_relaunched{program};

    // First run: the banner, put off with "Más tarde".
    {
        auto window = open_installer(program);
        ASSERT_TRUE(window->ok());
        ASSERT_TRUE(window->wait_for_text("Actualización Disponible"));
        EXPECT_THAT(window->text(), HasSubstr(banner));
        EXPECT_THAT(window->text(), HasSubstr("Versión 0.1.0"));
        window->screenshot("banner");
        ASSERT_TRUE(window->click("Más tarde"));
        ASSERT_TRUE(window->wait_without_text("Actualización Disponible"));
        EXPECT_THAT(window->text(), HasSubstr("¿Qué launcher estas usando?"));
        window->screenshot("banner-later");
        window->close(*display_);
    }
    EXPECT_TRUE(read_text(program) == old_release) << "the installer changed without the player's consent";

    // Second run: "Actualizar" installs 0.2.0 over the program and starts it again.
    {
        auto window = open_installer(program);
        ASSERT_TRUE(window->ok());
        ASSERT_TRUE(window->wait_for_text(banner));
        ASSERT_TRUE(window->click("Actualizar"));
        ASSERT_TRUE(window->wait_for_text("Actualizando..."));
        window->screenshot("updating");
        auto relaunched = display_->wait_for_window(std::string(window_title) + " [v0.2.0]", 120s);
        ASSERT_TRUE(relaunched) << "no window of the new version appeared";
        EXPECT_TRUE(window->end_session()) << "the old installer did not end";
    }
    EXPECT_TRUE(read_text(program) == new_release) << "the program is not the new release";
    auto relaunched = running_from(program);
    ASSERT_EQ(relaunched.size(), 1u);
    // The new program's own window, as the player sees it.
    screenshot_screen("relaunched");
    bool logged = false;
    for (const auto& log : log_files()) logged = logged || read_text(log).find("Version: 0.2.0") != std::string::npos;
    EXPECT_TRUE(logged) << "no run of 0.2.0 in the logs";
    for (const auto& window : display_->windows()) {
        if (window.title.rfind(window_title, 0) == 0) display_->request_close(window.id);
    }
    for (int i = 0; i < 300 && !running_from(program).empty(); ++i) std::this_thread::sleep_for(100ms);
    for (pid_t pid : running_from(program)) {
        ADD_FAILURE() << "the relaunched installer did not end when its window closed";
        ::kill(pid, SIGKILL);
    }

    // Started again, it is 0.2.0 and offers nothing newer.
    auto window = open_installer(program);
    ASSERT_TRUE(window->ok());
    ASSERT_TRUE(window->wait_for_text("Versión 0.2.0"));
    EXPECT_TRUE(display_->wait_for_window(std::string(window_title) + " [v0.2.0]", 30s));
    EXPECT_FALSE(window->wait_for_text("Actualización Disponible", 3s));
    window->screenshot("new-version");
    window->close(*display_);
}

}  // namespace
}  // namespace tess::e2e
