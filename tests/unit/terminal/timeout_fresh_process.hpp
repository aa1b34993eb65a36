#pragma once
// Helpers for the time-out adjustment's tests against real parts: each
// scenario runs in a fresh copy of the test program, because what it checks
// (the SDK log path set once, time-outs logged once, libraries loaded for
// good) is process-wide.
#include <dlfcn.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace timeout_test {

namespace fs = std::filesystem;

// Runs `scenario`, prints its failures and ends the process: status 0 when
// nothing failed.
template <class Scenario>
[[noreturn]] void run_and_exit(Scenario& scenario) {
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
    scenario();
  }
  for (int i = 0; i < failures.size(); ++i) {
    const testing::TestPartResult& f = failures.GetTestPartResult(i);
    std::printf("%s:%d: Failure in the fresh process\n%s\n", f.file_name() ? f.file_name() : "?",
                f.line_number(), f.message());
  }
  std::fflush(stdout);
  std::_Exit(failures.size() == 0 ? 0 : 1);
}

// Runs `scenario` in a new process started from this program for this test
// alone (GoogleTest's re-executing death-test style), so that process-wide
// state starts empty. Its failures are printed by that process and fail the
// test here.
template <class Scenario>
void in_fresh_process(Scenario scenario) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_and_exit(scenario), testing::ExitedWithCode(0), "");
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarvo-timeout-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline size_t count_containing(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const auto& line : lines) n += line.find(part) != std::string::npos;
  return n;
}

// Polls `file` until a line holds `part`; false after a generous wait.
inline bool wait_for_line(const fs::path& file, const std::string& part) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (count_containing(read_lines(file), part) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The simulated terminal on a pseudo-terminal, as a child process that ends
// with this one; stopped by its process id.
class Simulator {
 public:
  Simulator(const std::string& exe, std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') port_ += c;
    close(out[0]);
    if (pid_ < 0 || port_.empty()) {
      stop();
      throw std::runtime_error("the simulated terminal did not start");
    }
  }
  ~Simulator() { stop(); }
  const std::string& port() const { return port_; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string port_;
};

}  // namespace timeout_test
