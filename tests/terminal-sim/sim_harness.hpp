#pragma once
// Test helpers: a temporary folder, the simulated terminal as a child process
// with its control socket, and a private copy of the SDK stand-in.
#include <string>
#include <vector>

namespace simtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Starts tarvo-terminal-sim with `args` and reads the port line it prints.
// The destructor ends it with SIGTERM and waits for it.
class SimulatedTerminal {
 public:
  explicit SimulatedTerminal(std::vector<std::string> args);
  ~SimulatedTerminal();
  const std::string& port() const { return port_; }
  // Sends one control line and answers the reply line.
  std::string control(const std::string& socket_path, const std::string& line) const;
  // For a reply of several lines ended by an empty one ("requests").
  std::vector<std::string> control_lines(const std::string& socket_path,
                                         const std::string& line) const;
  int stop();  // SIGTERM, wait; answers the exit status

 private:
  int pid_ = -1;
  std::string port_;
};

// libPPPagSeguro.so (and optionally libBTSerial.so) copied into `folder` and
// loaded from there.
struct Sdk {
  Sdk(const std::string& folder, bool with_btserial);
  ~Sdk();
  void* handle = nullptr;
  int (*set_version_name)(const char*, const char*) = nullptr;
  int (*init_bt_connection)(const char*) = nullptr;
  const char* (*get_version_lib)() = nullptr;
  int (*simple_payment)(int, int, int, const char*, const char*, void*) = nullptr;
  int (*last_approved)(void*) = nullptr;
  int (*cancel_transaction)(void*) = nullptr;
  int (*unload_driver)() = nullptr;
};

void copy_file(const std::string& from, const std::string& to);

}  // namespace simtest
