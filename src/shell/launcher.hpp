#pragma once
// The program's start-up function, called by main().
namespace shell {

// Settles the single instance; a second launch forwards its command line and
// returns 0. The first instance of its runtime folder then takes its data
// folder's lock (platform/folder_lock.hpp); when another program holds it,
// it says that another copy runs (standard error, and a dialog when a display
// is there) and returns 1 without loading anything that reaches the terminal
// or the journal. Otherwise it loads the user-interface module and runs it
// until the tray's quit item ends it.
int launch(int argc, char** argv);

}  // namespace shell
