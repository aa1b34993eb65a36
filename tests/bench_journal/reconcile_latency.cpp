// The time the terminal's last record adds to a payment, against the
// simulated terminal with its default waits, on the connection the payment
// uses: the read just before the payment (its code becomes the entry's
// predecessor; the operator waits for it before the terminal shows the
// amount), and the read with the verdict after a payment that did not end
// approved. Target: at most 1 s each.
//
//   once:       an approved sale (the terminal's last sale; the journal
//               holds it as recorded, beside 200 closed entries)
//   each round: connect ─► [last_approved_sale] timed ─► journal.begin
//               (predecessor) ─► payment with no answer after the
//               request is taken (card wait cut to kCardWaitMs, below the
//               stretched range, so the SDK gives up with -1019)
//               ─► [last_approved_sale ─► sale_verdict] timed
//               ─► [journal.update to no_sale] timed apart ─► unload
//
//   bench_reconcile_latency [rounds]   (default 20)
// Prints one line per round, then the median and max of the read before, of
// the query with the verdict, and of the same with the journal write.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "journal/reconcile.hpp"
#include "journal/sale_journal.hpp"
#include "journal_history.hpp"
#include "terminal/payment.hpp"
#include "terminal/last_sale.hpp"
#include "terminal/sdk_connection.hpp"
#include "terminal/terminal_slot.hpp"
#include "../unit/journal/journal_reads.hpp"
#include "../unit/journal/old_journal_file.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDefaultRounds = 20;
constexpr const char* kCardWaitMs = "300";

// tarvo-terminal-sim with a control socket, ended by its pid.
struct Simulator {
  pid_t pid = -1;
  std::string port;
  std::string socket;

  Simulator(const std::string& scenario, const fs::path& folder)
      : socket((folder / "sim.sock").string()) {
    int out[2];
    if (pipe(out) != 0) return;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      dup2(out[1], STDOUT_FILENO);
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      execl(BENCH_TERMINAL_SIM_EXE, BENCH_TERMINAL_SIM_EXE, "--scenario", scenario.c_str(),
            "--control", socket.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') port += c;
    close(out[0]);
  }
  ~Simulator() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }

  // One control line; its reply line ("" when the socket failed).
  std::string control(const std::string& line) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    std::string reply;
    const std::string request = line + "\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char c;
      while (read(fd, &c, 1) == 1 && c != '\n') reply += c;
    }
    close(fd);
    return reply;
  }
};

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

journal::Entry attempt(int n) {
  journal::Entry e = bench::sale_entry(n, journal::Status::Asked, 0);
  e.user_reference = "BENCH-" + std::to_string(n);
  return e;
}

// The first (approved) sale, journaled as recorded. False when it failed.
bool first_sale(const fs::path& data_dir, terminal::TerminalSlot& slot,
                journal::SaleJournal& journal) {
  auto guard = slot.lock();
  if (!guard || !terminal::ensure_connected(data_dir, BENCH_SDK_SIM_DIR, *guard)) return false;
  auto begun = journal.begin(attempt(0));
  if (!begun) return false;
  auto outcome = terminal::run_payment(*guard->library(), core::PaymentMethod::Credit, 1, 1990,
                                       begun->user_reference,
                                       terminal::plugpag_log_path(data_dir));
  if (!outcome || outcome->kind != terminal::TerminalOutcome::Kind::Approved) return false;
  return static_cast<bool>(journal.update(begun->id, [&](journal::Entry& e) {
    e.status = journal::Status::Recorded;
    e.result = outcome->result.to_json();
    e.answered_at = journal::now_ms();
  }));
}

const char* verdict_name(journal::SaleVerdict v) {
  switch (v) {
    case journal::SaleVerdict::ThisSale: return "this sale";
    case journal::SaleVerdict::NoSale: return "no sale";
    case journal::SaleVerdict::Undecided: return "undecided";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
  for (const char* wait : {"TARVO_SIM_HELLO_WAIT_MS", "TARVO_SIM_ACK_WAIT_MS",
                           "TARVO_SIM_BODY_WAIT_MS", "TARVO_SIM_CARD_WAIT_MS",
                           "TARVO_SIM_RESULT_WAIT_MS"})
    unsetenv(wait);  // the simulated terminal's defaults
  char folder[] = "/tmp/tarvo-bench-reconcile-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const fs::path data_dir = folder;
  int status = 0;
  {
    Simulator sim("approve", data_dir);
    core::Settings settings;
    settings.com_port = sim.port;
    std::ofstream(data_dir / journal::kFileName)
        << journal::old_file::text(bench::history(bench::kClosedToday));
    auto journal = journal::SaleJournal::open(data_dir);
    terminal::TerminalSlot slot;
    if (sim.port.empty() || !core::save_settings(data_dir, settings) ||
        !first_sale(data_dir, slot, *journal) || sim.control("scenario no-answer") != "ok") {
      std::fprintf(stderr, "could not set up the simulated terminal\n");
      fs::remove_all(data_dir);
      return 1;
    }

    std::vector<double> read_before, query, with_write;
    for (int round = 1; round <= rounds; ++round) {
      auto guard = slot.lock();
      if (!guard) { status = 1; break; }
      if (auto connected = terminal::ensure_connected(data_dir, BENCH_SDK_SIM_DIR, *guard);
          !connected) {
        std::fprintf(stderr, "connect: %s\n", connected.error().c_str());
        status = 1;
        break;
      }
      const auto read_from = Clock::now();
      auto before = terminal::last_approved_sale(*guard->library());
      const auto read_to = Clock::now();
      if (!before) { status = 1; break; }
      journal::Entry intent = attempt(round);
      intent.predecessor = *before ? (*before)->transaction_code : std::string();
      intent.terminal_connection = guard->connection_id();
      auto begun = journal->begin(intent);
      if (!begun) { status = 1; break; }
      read_before.push_back(ms_between(read_from, read_to));
      setenv("TARVO_SIM_CARD_WAIT_MS", kCardWaitMs, 1);
      auto outcome = terminal::run_payment(*guard->library(), core::PaymentMethod::Credit, 1,
                                           2990, begun->user_reference,
                                           terminal::plugpag_log_path(data_dir));
      unsetenv("TARVO_SIM_CARD_WAIT_MS");
      if (!outcome || outcome->kind != terminal::TerminalOutcome::Kind::Failed) {
        std::fprintf(stderr, "the payment did not fail as planned\n");
        status = 1;
        break;
      }

      const auto start = Clock::now();
      auto last = terminal::last_approved_sale(*guard->library());
      std::optional<journal::LastSale> sale;
      if (last && *last) {
        const auto& r = **last;
        sale = journal::LastSale{r.transaction_code, r.user_reference, r.date, r.time};
      }
      const auto verdict =
          journal::sale_verdict(found(journal->find(begun->id)), sale, guard->connection_id(),
                                read_ok(journal->entries()));
      const auto decided = Clock::now();
      const auto written = journal->update(begun->id, [](journal::Entry& e) {
        e.status = journal::Status::NoSale;
        e.answered_at = journal::now_ms();
      });
      const auto end = Clock::now();
      guard->unload();
      if (!last || !written || verdict != journal::SaleVerdict::NoSale) {
        std::fprintf(stderr, "round %d: %s, verdict %s\n", round,
                     !last ? last.error().c_str() : "", verdict_name(verdict));
        status = 1;
        break;
      }
      query.push_back(ms_between(start, decided));
      with_write.push_back(ms_between(start, end));
      std::printf("round %d: read before %.1f ms; payment code %d, last sale %s, verdict %s: "
                  "%.1f ms, with the journal write %.1f ms\n", round, read_before.back(),
                  outcome->code, sale ? sale->transaction_code.c_str() : "none",
                  verdict_name(verdict), query.back(), with_write.back());
    }
    const auto r = bench::summarize(read_before);
    std::printf("read before the payment: rounds %zu  median %.1f ms  max %.1f ms  "
                "(target <= 1000 ms)\n", r.count, r.median, r.max);
    const auto q = bench::summarize(query);
    const auto w = bench::summarize(with_write);
    std::printf("rounds %zu  median %.1f ms  max %.1f ms  with journal write: median %.1f ms  "
                "max %.1f ms  (target <= 1000 ms)\n", q.count, q.median, q.max, w.median, w.max);
  }
  fs::remove_all(data_dir);
  return status;
}
