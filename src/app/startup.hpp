// The start of every run, shared by the installer and the headless runner: the log file with
// its start-up lines, the .env file, and the built-in settings lines.
#pragma once

namespace tess {

void run_startup();

}  // namespace tess
