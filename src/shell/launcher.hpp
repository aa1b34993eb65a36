#pragma once
// The program's start-up function, called by main().
namespace shell {

// Settles the single instance; a second launch forwards its command line and
// returns 0. The first instance loads the user-interface module and runs it
// until the tray's quit item ends it.
int launch(int argc, char** argv);

}  // namespace shell
