// Cancel latency: from cancel_terminal to the return of run_payment while the
// SDK waits for the card in a stretched read. The cancel lands at a random
// point of the running one-second slice. Prints one figure per run, then the
// mean and the maximum. Target: at most 1.2 s.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.hpp"
#include "terminal/payment.hpp"
#include "terminal/refund.hpp"
#include "terminal/sdk_connection.hpp"
#include "terminal/terminal_slot.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Starts the simulated terminal in its no-answer scenario and takes the port from the first line
// of its standard output. The port stays empty when the pipe fails or the child prints nothing
// before it exits.
struct Simulator {
  pid_t pid = -1;
  std::string port;

  Simulator() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The child ends with SIGTERM when the parent dies; this check covers a parent that died
      // before prctl took effect.
      if (getppid() != parent) _exit(1);
      dup2(out[1], STDOUT_FILENO);
      int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      execl(BENCH_TERMINAL_SIM_EXE, BENCH_TERMINAL_SIM_EXE, "--scenario", "no-answer", nullptr);
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') port += c;
    close(out[0]);
  }
  // Stops and reaps the child, so each run starts a fresh simulator with that run's card wait.
  ~Simulator() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

// Reads the whole log each time it is called; a log that does not exist yet gives false.
bool log_has(const fs::path& log, const std::string& part) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  char folder[] = "/tmp/tarvo-bench-timeout-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const fs::path data_dir = folder;
  const fs::path log = data_dir / "plugpag.log";
  std::mt19937 random(std::random_device{}());
  // The cancel lands 0 to 999 ms into the one-second slice.
  std::uniform_int_distribution<int> into_slice(0, 999);
  std::vector<double> figures;

  for (int run = 0; run < runs; ++run) {
    // A card wait not seen before in this process, so that its log line
    // tells when the stretched read has begun.
    const std::string card_wait = std::to_string(5000 + run);
    setenv("TARVO_SIM_CARD_WAIT_MS", card_wait.c_str(), 1);
    Simulator sim;
    if (sim.port.empty()) return 1;
    core::Settings settings;
    settings.com_port = sim.port;
    if (!core::save_settings(data_dir, settings)) return 1;

    terminal::TerminalSlot slot;
    Clock::time_point ended;
    // The payment runs on its own thread so that this thread can cancel it; ended is written there
    // and read only after join.
    std::thread payment([&] {
      auto guard = slot.lock();
      if (!guard) return;
      if (auto connected = terminal::ensure_connected(data_dir, BENCH_SDK_SIM_DIR, *guard);
          !connected) {
        std::fprintf(stderr, "connection: %s\n", connected.error().c_str());
        // A failed connection ends the whole process, because no figure could be taken.
        std::exit(1);
      }
      auto outcome = terminal::run_payment(*guard->library(), core::PaymentMethod::Credit, 1,
                                           1990, "BENCH", terminal::plugpag_log_path(data_dir));
      ended = Clock::now();
      if (!outcome) std::fprintf(stderr, "payment: %s\n", outcome.error().c_str());
    });
    const std::string started = "timeout=" + card_wait + " ms -> 180000 ms";
    while (!log_has(log, started)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(into_slice(random)));
    const Clock::time_point cancelled = Clock::now();
    terminal::cancel_terminal();
    payment.join();
    // Measured from just before cancel_terminal to the moment run_payment returned, so it includes
    // the time cancel_terminal itself takes.
    const double seconds = std::chrono::duration<double>(ended - cancelled).count();
    figures.push_back(seconds);
    std::printf("run %d: cancel -> run_payment returned in %.3f s\n", run + 1, seconds);
  }
  double sum = 0;
  for (double f : figures) sum += f;
  // runs is at least 1, so figures is never empty: the mean never divides by zero and max_element
  // always finds an element.
  std::printf("runs %zu  mean %.3f s  max %.3f s  (target <= 1.200 s)\n", figures.size(),
              sum / static_cast<double>(figures.size()),
              *std::max_element(figures.begin(), figures.end()));
  fs::remove_all(data_dir);
  return 0;
}
