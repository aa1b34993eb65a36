/*
 * Hands the command line to shell::launch and returns its exit status.
 */
#include "shell/launcher.hpp"

int main(int argc, char** argv) { return shell::launch(argc, argv); }
