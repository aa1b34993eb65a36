#pragma once
// The one way start-up failures are told: the executable (no single instance,
// no user-interface module), the module (the shell could not be assembled or
// its event loop could not run) and a failing step of the start-up procedure
// all print "erro ao iniciar o app: <error>" on the standard error and end
// the process with status 1. No dialog is shown.
#include <cstdio>
#include <string>

namespace shell {

inline constexpr const char* kStartupFailurePrefix = "erro ao iniciar o app";
inline constexpr int kStartupFailureStatus = 1;

// Prints the error with the prefix; returns the status to end with.
inline int report_startup_failure(const std::string& error) {
  std::fprintf(stderr, "%s: %s\n", kStartupFailurePrefix, error.c_str());
  std::fflush(stderr);
  return kStartupFailureStatus;
}

}  // namespace shell
