#pragma once
// Shared pieces of the terminal tests: temporary folders, SDK folders made of
// real libraries, the settings file, and the simulated terminal process.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace terminal_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Copies `sdk` as the SDK library into `folder`, and `btserial` beside it
// when not empty.
void make_sdk_folder(const fs::path& folder, const fs::path& sdk, const fs::path& btserial = {});

// Writes settings.json in `data_dir` with the given port.
void write_port(const fs::path& data_dir, const std::string& com_port);

std::string read_text(const fs::path& path);  // "" when missing
std::vector<std::string> read_lines(const fs::path& path);
// The payment lines of an SDK log (its "serial: " lines left out).
std::vector<std::string> payment_lines(const fs::path& log);

// Sets environment variables for the life of the object, then restores them.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::map<std::string, std::string> values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The simulated terminal, started with `args`; stopped (by its PID) at the
// end. `port` is the name it printed.
class SimulatedTerminal {
 public:
  explicit SimulatedTerminal(const std::vector<std::string>& args);
  ~SimulatedTerminal();
  SimulatedTerminal(const SimulatedTerminal&) = delete;
  SimulatedTerminal& operator=(const SimulatedTerminal&) = delete;
  const std::string& port() const { return port_; }
  bool started() const { return !port_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string port_;
};

// Sends one line to the simulated terminal's control socket; its reply line.
std::string control(const fs::path& socket, const std::string& line);
// For a reply of several lines ended by an empty one ("requests").
std::vector<std::string> control_lines(const fs::path& socket, const std::string& line);

}  // namespace terminal_test
