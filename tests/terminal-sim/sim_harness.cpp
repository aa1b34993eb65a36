#include "sim_harness.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace simtest {
namespace {
// Reads one byte at a time so nothing after the newline is consumed, which lets control_lines call
// it repeatedly on one socket. The timeout bounds each byte's wait, not the whole line. The
// newline is not returned.
std::string read_line(int fd, int timeout_ms) {
  std::string line;
  char c = 0;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) throw std::runtime_error("no line in time");
    if (read(fd, &c, 1) != 1) throw std::runtime_error("stream closed before a line");
    if (c == '\n') return line;
    line += c;
  }
}
}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-sim-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created folder's path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

SimulatedTerminal::SimulatedTerminal(std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  std::string exe = TERMINAL_SIM_EXE;
  argv.push_back(exe.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test killed on time-out
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execv(exe.c_str(), argv.data());
    // If exec fails, the child exits and its pipe end closes, so the parent's read_line throws
    // instead of waiting.
    _exit(127);
  }
  // Without this close, the parent would hold a write end itself and never see end of stream,
  // waiting the full 30 s on a failed start.
  close(out[1]);
  try {
    port_ = read_line(out[0], 30000);
  } catch (...) {
    close(out[0]);
    stop();
    throw;
  }
  close(out[0]);
}

SimulatedTerminal::~SimulatedTerminal() { stop(); }

int SimulatedTerminal::stop() {
  // pid_ is reset after waiting, so a second stop, such as the destructor's after an explicit
  // stop, returns -1 without signalling. The status is the raw waitpid value, read with WIFEXITED
  // and WEXITSTATUS.
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

namespace {
// Connects to the control socket and sends `line`; answers the open socket.
int send_control(const std::string& socket_path, const std::string& line) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and at most size minus one bytes are copied, so sun_path stays
  // NUL-terminated, and longer paths are cut.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("control socket unreachable");
  }
  std::string request = line + "\n";
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    throw std::runtime_error("control write failed");
  }
  // The caller owns the returned descriptor and must close it.
  return fd;
}
}  // namespace

std::string SimulatedTerminal::control(const std::string& socket_path,
                                       const std::string& line) const {
  int fd = send_control(socket_path, line);
  std::string reply;
  try {
    reply = read_line(fd, 30000);
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  return reply;
}

std::vector<std::string> SimulatedTerminal::control_lines(const std::string& socket_path,
                                                          const std::string& line) const {
  int fd = send_control(socket_path, line);
  std::vector<std::string> lines;
  try {
    // The empty line ends the reply and is not returned, so an immediately empty reply gives an
    // empty vector.
    for (std::string next = read_line(fd, 30000); !next.empty(); next = read_line(fd, 30000))
      lines.push_back(next);
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  return lines;
}

// Copies to a new file and renames it into place, so a copy still mapped by
// an earlier load is never rewritten under it.
void copy_file(const std::string& from, const std::string& to) {
  std::string partial = to + ".partial";
  std::filesystem::copy_file(from, partial, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(partial, to);
}

Sdk::Sdk(const std::string& folder, bool with_btserial) {
  copy_file(std::string(SDK_SIM_DIR) + "/libPPPagSeguro.so", folder + "/libPPPagSeguro.so");
  if (with_btserial)
    copy_file(std::string(SDK_SIM_DIR) + "/libBTSerial.so", folder + "/libBTSerial.so");
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here with dlerror's
  // text.
  handle = dlopen((folder + "/libPPPagSeguro.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(dlerror());
  auto get = [&](const char* name) {
    void* f = dlsym(handle, name);
    if (!f) throw std::runtime_error(std::string("missing ") + name);
    return f;
  };
  set_version_name = reinterpret_cast<decltype(set_version_name)>(get("SetVersionName"));
  init_bt_connection = reinterpret_cast<decltype(init_bt_connection)>(get("InitBTConnection"));
  get_version_lib = reinterpret_cast<decltype(get_version_lib)>(get("GetVersionLib"));
  simple_payment = reinterpret_cast<decltype(simple_payment)>(get("SimplePaymentTransaction"));
  last_approved =
      reinterpret_cast<decltype(last_approved)>(get("GetLastApprovedTransactionStatus"));
  cancel_transaction = reinterpret_cast<decltype(cancel_transaction)>(get("CancelTransaction"));
  unload_driver = reinterpret_cast<decltype(unload_driver)>(get("UnloadDriverConnection"));
}

Sdk::~Sdk() {
  if (!handle) return;
  // The driver is unloaded while its code is still mapped, before dlclose can drop it.
  unload_driver();
  dlclose(handle);
}

}  // namespace simtest
