#pragma once
// The stand-in service as a child process on loopback, for one test suite.
// Started from the built binary, stopped by its process id.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/json.hpp"
#include "session/accounts_config.hpp"
#include "session/session_store.hpp"

extern char** environ;

namespace test {

inline constexpr const char* kClientId = "tarvo-billing-pos";
inline constexpr const char* kClientSecret = "test-client-secret";

class DevService {
 public:
  DevService() {
    int out[2];
    int in[2];  // the service stops when our end closes, also if we crash
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    const char* argv[] = {TARVO_DEVSERVICE_PATH,
                          "--port",
                          "0",
                          "--client-id",
                          kClientId,
                          "--client-secret",
                          kClientSecret,
                          "--exit-with-stdin",
                          "1",
                          nullptr};
    const int rc = posix_spawn(&pid_, TARVO_DEVSERVICE_PATH, &actions, nullptr,
                               const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    keep_alive_ = in[1];
    if (rc != 0) throw std::runtime_error("cannot start the stand-in service");
    // The first line names the address; it comes once the port is bound.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) throw std::runtime_error("stand-in said: " + line);
    port_ = std::stoi(line.substr(prefix.size()));
  }

  ~DevService() {
    ::close(keep_alive_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  session::AccountsConfig accounts() const { return {base_url(), kClientId, kClientSecret}; }

  // The test's own channel to the /__control endpoints (and to /authorize,
  // whose redirect to the program's scheme the client must not follow).
  httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }

  base::Json control(const std::string& method, const std::string& path,
                     const std::string& body = "{}") const {
    auto http = client();
    auto res = method == "GET" ? http.Get(path.c_str())
                               : http.Post(path.c_str(), body, "application/json");
    if (!res) throw std::runtime_error("control request failed: " + path);
    return base::Json::parse(res->body, nullptr, false);
  }

  void reset() const { control("POST", "/__control/reset"); }
  // Signs `store` in with a session the service issues without the browser
  // (every token it hands out). A reset forgets the tokens issued before.
  base::Status sign_in(session::SessionStore& store) const {
    const base::Json tokens = control("POST", "/__control/tokens");
    session::Session session;
    for (const auto& [key, value] : tokens.items())
      if (value.is_string()) session[key] = value.get<std::string>();
    return store.set(session);
  }
  int request_count() const { return control("GET", "/__control/requests")["count"].get<int>(); }
  base::Json last_request() const {
    return control("GET", "/__control/requests")["requests"].back();
  }
  void fault(const std::string& prefix, const std::string& kind) const {
    control("POST", "/__control/fault", base::Json{{"path_prefix", prefix}, {"kind", kind}}.dump());
  }

 private:
  pid_t pid_ = -1;
  int keep_alive_ = -1;
  int port_ = 0;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarvo-session-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test
