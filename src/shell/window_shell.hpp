// The installer's window: one web view showing the embedded front end, run until it closes.
// Each operating system has its own file behind this (GTK with WebKitGTK on Linux).
#pragma once

#include "bridge/command_bridge.hpp"
#include "shell/app_updater.hpp"
#include "shell/shell_settings.hpp"
#include "utils/result.hpp"

namespace tess {

// Shows the window and runs the interface loop on the calling thread until the window closes.
// Fails before showing anything when the window cannot be made (no display, for instance).
// Commands may still be running when it returns: the caller ends the process.
Status run_window_shell(const ShellSettings& settings, CommandTable& commands, AppUpdater& updater);

}  // namespace tess
