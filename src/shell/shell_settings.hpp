// The shell's settings: the package, the one window, what the page is told at start, the
// scopes and the updater's address. They are built once from the build settings and the
// addresses in force for the run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/path_scope.hpp"
#include "shell/url_scope.hpp"

namespace tess {

struct WindowSettings {
    std::string label = "main";
    std::string title = "Instalador Modpack - Tessarine";
    int width = 900;
    int height = 800;
    int min_width = 800;
    int min_height = 700;
};

// What the page finds in window.__TESSARINE__.config.
struct PageConfig {
    std::string api_base;  // without a trailing "/"
    std::string project_id;
    std::string app_version;
    std::string community_invite;
};

struct ShellSettings {
    std::string product_name = "Tessarine Installer";
    std::string version;
    std::string identifier;
    WindowSettings window;
    PageConfig page;
    std::string update_manifest_url;
    // The shell's own data folder (browser storage lives here) and its cache folder.
    std::filesystem::path data_dir;
    std::filesystem::path cache_dir;
    PathScope path_scope{{}, {}};
    UrlScope url_scope{{}};
    // Lets WebKitWebDriver drive the window (TESSARINE_AUTOMATION=1).
    bool automation = false;
    // How to start this program again, for the relaunch: its path as it was at start (an update
    // renames a new program onto that path) and its arguments.
    std::filesystem::path relaunch_program;
    std::vector<std::string> relaunch_args;
};

// The settings for this run: build settings, with the addresses currently in force (the back
// end's, replaced for the run or not) and the update manifest's address when one is given.
ShellSettings installer_shell_settings(const std::optional<std::string>& update_manifest_url,
                                       std::vector<std::string> relaunch_args);

}  // namespace tess
