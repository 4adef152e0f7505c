// tessarine-installer: the installer's window. Start-up as every run has it, then the window
// with the front end until it closes.
//
//   tessarine-installer [--api-base URL] [--fabric-meta URL] [--quilt-meta URL]
//                       [--mojang-meta URL] [--config-file PATH] [--connections N]
//                       [--update-manifest URL]
//
// Without options the build settings hold. Exit status: 0 when the window closed, 1 when the
// window could not be shown, 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/setting_overrides.hpp"
#include "app/startup.hpp"
#include "commands/commands.hpp"
#include "shell/installer_app_updater.hpp"
#include "shell/shell_settings.hpp"
#include "shell/window_shell.hpp"

namespace {

constexpr const char* usage_text =
    "usage: tessarine-installer [--api-base URL] [--fabric-meta URL] [--quilt-meta URL]\n"
    "                           [--mojang-meta URL] [--config-file PATH] [--connections N]\n"
    "                           [--update-manifest URL]\n";

int usage_error(const std::string& message) {
    std::cerr << "tessarine-installer: " << message << "\n" << usage_text;
    return 2;
}

// Ends the process at once: commands still running when the window closes end with it.
[[noreturn]] void end_process(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    tess::SettingOverrides overrides;
    std::optional<std::string> update_manifest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto read = tess::read_setting_override(args, i, overrides);
        if (read == tess::OptionRead::read) continue;
        if (read == tess::OptionRead::missing_value) return usage_error(arg + " needs a value");
        if (arg == "--update-manifest") {
            if (i + 1 >= args.size()) return usage_error(arg + " needs a value");
            update_manifest = args[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::cout << usage_text;
            return 0;
        } else {
            return usage_error("unknown argument " + arg);
        }
    }
    if (auto applied = tess::apply_setting_overrides(overrides); !applied) return usage_error(applied.error());

    tess::run_startup();

    auto* commands = new tess::CommandTable();  // lives until the process ends, like the shell
    tess::register_all_commands(*commands);
    const tess::ShellSettings settings = tess::installer_shell_settings(update_manifest, args);
    tess::InstallerAppUpdater updater(tess::updater::installer_update_settings(update_manifest));

    auto shown = tess::run_window_shell(settings, *commands, updater);
    if (!shown) {
        std::cerr << shown.error() << std::endl;
        end_process(1);
    }
    end_process(0);
}
