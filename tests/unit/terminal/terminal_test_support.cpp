/*
 * Supplies the fixtures the terminal tests build on: a temporary folder removed with its contents,
 * an SDK folder of copied libraries, a settings file naming the port, log readers, scoped
 * environment changes, and the simulator child process with its control socket. The
 * SimulatedTerminal constructor forks and execs the simulator and returns only after its first
 * output line, so the port is ready when a test uses it. control and control_lines share
 * send_control, which opens a fresh connection for every request.
 */
#include "terminal_test_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/settings.hpp"
#include "platform/dynamic_library.hpp"

// execve takes the environment explicitly; passing environ hands the simulator every variable a
// ScopedEnv set before it started.
extern char** environ;

namespace terminal_test {
namespace {

// The shell's language is fixed once per process from LANGUAGE first: these
// tests read English texts unless a test passes a language explicitly.
const bool english_shell = [] { return setenv("LANGUAGE", "en_US", 1) == 0; }();

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tarvo-terminal-XXXXXX").string();
  // mkdtemp rewrites the six X's in place, so the writable buffer matters; on failure the
  // constructor throws and no TempDir with an empty path exists.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when the folder is already gone or
  // cannot be fully removed.
  fs::remove_all(path_, ec);
}

void make_sdk_folder(const fs::path& folder, const fs::path& sdk, const fs::path& btserial) {
  // A loaded copy may be mapped: replace the file, never write into it.
  const auto place = [&folder](const fs::path& from, const std::string& base) {
    const fs::path to = folder / platform::library_file_name(base);
    // copy_file with default options fails on an existing target, so removing first also lets the
    // same folder be rebuilt.
    fs::remove(to);
    fs::copy_file(from, to);
  };
  fs::create_directories(folder);
  place(sdk, "PPPagSeguro");
  // An empty path leaves the folder with the SDK alone.
  if (!btserial.empty()) place(btserial, "BTSerial");
}

void write_port(const fs::path& data_dir, const std::string& com_port) {
  core::Settings settings;
  settings.com_port = com_port;
  // Every other setting keeps its Settings default.
  if (!core::save_settings(data_dir, settings)) throw std::runtime_error("settings not written");
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives a failed stream and so an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> payment_lines(const fs::path& log) {
  std::vector<std::string> lines;
  for (std::string& line : read_lines(log)) {
    // rfind at position 0 tests only the prefix: "serial: tx" is dropped, "ok serial: tx" is kept.
    if (line.rfind("serial: ", 0) != 0) lines.push_back(std::move(line));
  }
  return lines;
}

ScopedEnv::ScopedEnv(std::map<std::string, std::string> values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    // An absent variable is saved as nullopt so the destructor unsets it rather than leaving it
    // set to an empty value.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    setenv(name.c_str(), value.c_str(), 1);
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

SimulatedTerminal::SimulatedTerminal(const std::vector<std::string>& args) {
#ifdef TERMINAL_SIM_PATH
  int out[2];
  // With O_CLOEXEC both pipe ends close at exec; dup2 clears that flag on the copy, so only stdout
  // stays open in the simulator. On failure pid_ stays -1 and port_ empty, so started() is false.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv_text{TERMINAL_SIM_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Taken before fork so the child can tell that its parent died before the death signal was
  // armed.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec. A test process that dies
    // (a crash, a sanitizer's abort) takes the terminal with it, so nothing
    // it started keeps ctest waiting on its output.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent already gone before prctl would never send the signal, so the child quits instead.
    if (getppid() != parent) _exit(127);
    if (dup2(out[1], STDOUT_FILENO) < 0) _exit(127);
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  close(out[1]);
  // On a failed fork no child exists to stop; the empty port marks the failure.
  if (pid_ < 0) {
    pid_ = -1;
    close(out[0]);
    return;
  }
  // The first line is the port name; reading it also waits for the start.
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') port_.push_back(c);
  close(out[0]);
#else
  (void)args;
#endif
}

SimulatedTerminal::~SimulatedTerminal() {
  // waitpid reaps the stopped child so no zombie outlives the object.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

namespace {

// Connects to the control socket and sends `line`; -1 when it cannot.
int send_control(const fs::path& socket, const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket.string();
  const std::string request = line + "\n";
  // The path is copied with its terminator only when it fits; a longer path fails below instead of
  // being truncated.
  if (path.size() < sizeof address.sun_path)
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (path.size() >= sizeof address.sun_path ||
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads one byte at a time up to a newline, which is dropped; end of stream or an error with
// nothing read gives "".
std::string read_line(int fd) {
  std::string reply;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
  return reply;
}

}  // namespace

std::string control(const fs::path& socket, const std::string& line) {
  const int fd = send_control(socket, line);
  // The failure is returned as a reply so an equality check on the reply shows it.
  if (fd < 0) return "error connect";
  std::string reply = read_line(fd);
  close(fd);
  return reply;
}

std::vector<std::string> control_lines(const fs::path& socket, const std::string& line) {
  std::vector<std::string> lines;
  const int fd = send_control(socket, line);
  if (fd < 0) return lines;
  // A closed connection also reads as an empty line, so the loop ends there too.
  for (std::string next = read_line(fd); !next.empty(); next = read_line(fd))
    lines.push_back(next);
  close(fd);
  return lines;
}

}  // namespace terminal_test
