// tarvo-terminal-sim: a simulated card terminal on a pseudo-terminal.
//
//   tarvo-terminal-sim [--scenario NAME] [--delay-ms N] [--greeting-delay-ms N]
//                      [--clock-offset-s N] [--control SOCKET]
//                      [--sysroot DIR [--port-name rfcomm0] [--address A4:C1:...]
//                       [--adapter 00:1A:...] [--device-name NAME]]
//
// Prints one line with the port name to give InitBTConnection, then serves the
// SDK stand-in (protocol.hpp) until SIGTERM/SIGINT, which removes the fixture
// entries it made. The control socket takes lines such as "scenario decline";
// see README.md. Every request taken from the line is noted with the wall-clock
// time its last byte arrived, for the control line "requests".
//
// One thread, one poll loop: due outputs go out (and commit, scenarios.hpp),
// then line input becomes requests, then control lines are answered. Requests
// wait in a queue while the terminal is finishing a sale it will not abandon;
// with the line down, nothing is read from or written to it. After a restart
// (control line "restart") only a greeting is answered until one comes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "scenarios.hpp"
#include "sysroot_fixture.hpp"

namespace {
using Clock = std::chrono::steady_clock;
using termsim::Terminal;

struct Options {
  termsim::FixtureSpec fixture;
  bool with_sysroot = false;
  std::string control;
  std::string scenario = "approve";
  int delay_ms = 8000;
  int greeting_ms = 0;
  long long clock_offset_s = 0;
};

// The farthest the terminal's clock may be set from the PC's: ten years.
constexpr long long kMaxClockOffsetS = 10LL * 366 * 24 * 3600;
// A keypad sale's reference fits the SDK's field (10 bytes and its NUL).
constexpr std::size_t kMaxReference = 10;
constexpr std::size_t kMaxAmountDigits = 12;

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr, "tarvo-terminal-sim: %s\nscenarios: %s\n", problem,
               termsim::scenario_names().c_str());
  std::exit(2);
}

bool parse_delay(const std::string& text, int& out) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > 3600000) return false;
  out = static_cast<int>(value);
  return true;
}

// Seconds, signed: "-3600", "+3600", "0".
bool parse_offset(const std::string& text, long long& out) {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < -kMaxClockOffsetS ||
      value > kMaxClockOffsetS)
    return false;
  out = value;
  return true;
}

// "<reference> <amount>": a reference of letters, digits, '-' and '_' that
// the SDK could have sent, and a positive amount in minor units.
bool parse_keypad_sale(const std::string& text, std::string& reference, long long& amount) {
  auto space = text.find(' ');
  if (space == std::string::npos) return false;
  reference = text.substr(0, space);
  std::string digits = text.substr(space + 1);
  if (reference.empty() || reference.size() > kMaxReference) return false;
  for (unsigned char c : reference)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  if (digits.empty() || digits.size() > kMaxAmountDigits) return false;
  for (unsigned char c : digits)
    if (!std::isdigit(c)) return false;
  amount = std::stoll(digits);
  return amount > 0;
}

// "A4:C1:38:0F:22:7B": six pairs of hex digits; the value becomes a folder name.
bool bluetooth_address(const std::string& text) {
  if (text.size() != 17) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool colon = i % 3 == 2;
    if (colon ? text[i] != ':' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) usage(("missing value for " + arg).c_str());
    std::string value = argv[++i];
    if (arg == "--scenario") o.scenario = value;
    else if (arg == "--delay-ms" && parse_delay(value, o.delay_ms)) continue;
    else if (arg == "--greeting-delay-ms" && parse_delay(value, o.greeting_ms)) continue;
    else if (arg == "--clock-offset-s" && parse_offset(value, o.clock_offset_s)) continue;
    else if (arg == "--control") o.control = value;
    else if (arg == "--sysroot") o.fixture.root = value, o.with_sysroot = true;
    else if (arg == "--port-name") o.fixture.port = value;
    else if (arg == "--address") o.fixture.address = value;
    else if (arg == "--adapter") o.fixture.adapter = value;
    else if (arg == "--device-name") o.fixture.device_name = value;
    else usage(("bad option " + arg + " " + value).c_str());
  }
  if (!termsim::known_scenario(o.scenario)) usage(("unknown scenario " + o.scenario).c_str());
  if (o.with_sysroot) {
    std::string root = o.fixture.root;
    while (!root.empty() && root.back() == '/') root.pop_back();
    if (root.empty()) usage("--sysroot must not be the real system root");
    if (o.fixture.port.empty() || o.fixture.port.find_first_of("/.") != std::string::npos)
      usage("--port-name must be a plain name such as rfcomm0");
    if (!bluetooth_address(o.fixture.address) || !bluetooth_address(o.fixture.adapter))
      usage("--address and --adapter take the form A4:C1:38:0F:22:7B");
    if (o.fixture.device_name.find_first_of("\r\n") != std::string::npos)
      usage("--device-name must be one line");
  }
  return o;
}

struct Pty {
  int master = -1;
  int slave = -1;  // kept open so the master never sees a hang-up between clients
  std::string slave_path;
};

Pty open_pty() {
  Pty p;
  p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0) {
    std::perror("tarvo-terminal-sim: pseudo-terminal");
    std::exit(1);
  }
  p.slave_path = ptsname(p.master);
  p.slave = open(p.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (p.slave < 0 || tcgetattr(p.slave, &tio) != 0) {
    std::perror("tarvo-terminal-sim: pseudo-terminal");
    std::exit(1);
  }
  cfmakeraw(&tio);
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tcsetattr(p.slave, TCSANOW, &tio);
  return p;
}

int open_control(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) usage("--control path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  mode_t old = umask(077);  // only our own user may steer the terminal
  bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd, 8) == 0;
  umask(old);
  if (!ok) {
    std::perror(("tarvo-terminal-sim: control socket " + path).c_str());
    std::exit(1);
  }
  return fd;
}

// A request as it came in: its kind ("PAY") and when its bytes were complete,
// in milliseconds since the epoch.
struct Received {
  std::string kind;
  long long at_ms;
};

long long epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct Pending {
  Clock::time_point due;
  termsim::Output output;
};

// The terminal's side of the line: what came in and is not yet served, and
// what is still to go out.
struct Line {
  std::string input;
  std::deque<simproto::Frame> waiting;  // requests not served yet
  std::deque<Pending> pending;          // in order of `due`
  std::vector<Received> received;       // every request taken, for "requests"
};

// "PAY 1765700000123" per request, then an empty line that ends the reply.
std::string request_lines(const std::vector<Received>& received) {
  std::string out;
  for (const Received& r : received) out += r.kind + " " + std::to_string(r.at_ms) + "\n";
  return out;
}

// The terminal is switched off and on again: the exchange in progress is
// lost (even a sale on its way to the commit), it forgets its last sale, and
// it answers nothing but the greeting of a new connection until one comes.
void restart(Terminal& t, Line& line) {
  line.input.clear();
  line.waiting.clear();
  line.pending.clear();
  t.last_sale.reset();
  t.line_up = true;
  t.awaiting_greeting = true;
}

// `busy`: the terminal is in the middle of an exchange (answers still to
// send), so its keypad is taken.
std::string control_command(Terminal& t, Line& wire, bool busy, const std::string& line) {
  std::vector<Received>& received = wire.received;
  const std::size_t waiting_outputs = wire.pending.size();
  auto space = line.find(' ');
  std::string verb = line.substr(0, space);
  std::string value = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "scenario") {
    if (!termsim::known_scenario(value)) return "error unknown scenario " + value;
    t.scenario = value;
    t.line_up = true;  // a new scenario starts on a working line
    return "ok";
  }
  if (verb == "line") {
    if (value != "up" && value != "down") return "error line takes up or down";
    t.line_up = value == "up";
    return "ok";
  }
  if (verb == "ledger") return t.ledger.json();
  if (verb == "delay") return parse_delay(value, t.delay_ms) ? "ok" : "error bad delay";
  if (verb == "greeting") return parse_delay(value, t.greeting_ms) ? "ok" : "error bad delay";
  if (verb == "requests") {
    if (value == "clear") {
      received.clear();
      return "ok";
    }
    if (!value.empty()) return "error requests takes nothing or clear";
    return request_lines(received);
  }
  if (verb == "clock")
    return parse_offset(value, t.clock_offset_s) ? "ok" : "error bad clock offset";
  if (verb == "keypad-sale") {
    std::string reference;
    long long amount = 0;
    if (!parse_keypad_sale(value, reference, amount))
      return "error keypad-sale takes a reference (1-10 letters, digits, - or _) and an amount";
    if (busy) return "error busy";
    return "ok " + simproto::field(termsim::keypad_sale(t, reference, amount), "transaction_code");
  }
  if (verb == "restart") {
    if (!value.empty()) return "error restart takes nothing";
    restart(t, wire);
    return "ok";
  }
  if (verb == "hurry") {
    // Everything still to go out is due now, in the order it was due: the
    // customer presents the card at once, the host answers at once.
    if (!value.empty()) return "error hurry takes nothing";
    for (Pending& p : wire.pending) p.due = Clock::now();
    return "ok";
  }
  if (verb == "forget") {
    t.last_sale.reset();
    return "ok";
  }
  if (verb == "status") {
    std::string code = t.last_sale ? simproto::field(*t.last_sale, "transaction_code") : "-";
    return "scenario=" + t.scenario + " delay=" + std::to_string(t.delay_ms) + " last=" + code +
           " line=" + (t.line_up ? "up" : "down") + " cards=" + std::to_string(t.cards) +
           " pending=" + std::to_string(waiting_outputs);
  }
  return "error unknown command " + verb;
}

struct Client {
  int fd;
  std::string buffer;
};


// Writes without ever blocking the loop for long: a peer that stopped reading
// loses the rest after a second instead of keeping SIGTERM from being seen.
void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    pollfd p{fd, POLLOUT, 0};
    if (n < 0 && errno == EAGAIN && poll(&p, 1, 1000) > 0) continue;
    std::fprintf(stderr, "tarvo-terminal-sim: dropped %zu bytes nobody read\n",
                 bytes.size() - done);
    return;
  }
}


// Takes whole request frames from the start of `line.input`, skipping noise.
void take_requests(Line& line) {
  std::string& input = line.input;
  for (;;) {
    auto magic = input.find("TRVS");
    if (magic == std::string::npos) {
      input.erase(0, input.size() > 3 ? input.size() - 3 : 0);
      return;
    }
    input.erase(0, magic);
    if (input.size() < simproto::kHeaderSize) return;
    auto header = simproto::parse_header(reinterpret_cast<const unsigned char*>(input.data()));
    if (!header) {
      input.erase(0, 4);
      continue;
    }
    if (input.size() < simproto::kHeaderSize + header->length) return;
    std::string body = input.substr(simproto::kHeaderSize, header->length);
    input.erase(0, simproto::kHeaderSize + header->length);
    line.received.push_back({header->type, epoch_ms()});
    line.waiting.push_back(simproto::Frame{*header, simproto::parse_body(body)});
  }
}

bool finishing(const Line& line) {
  return std::any_of(line.pending.begin(), line.pending.end(),
                     [](const Pending& p) { return p.output.finishes; });
}

// Sends (line up) and commits every output that is due.
void send_due(Line& line, Terminal& t, int pty) {
  while (!line.pending.empty() && line.pending.front().due <= Clock::now()) {
    if (t.line_up) write_all(pty, line.pending.front().output.bytes);
    termsim::sent(t, line.pending.front().output);
    line.pending.pop_front();
  }
}

// Brings the line in step with the terminal's state. With the line down the
// terminal has lost the exchange: unread input, waiting requests and answers
// not yet committed are gone; what `finishes` still commits at its time.
// Otherwise the waiting requests are served in order, each abandoning what
// the one before still had to send, until one starts a sale that finishes.
void settle(Line& line, Terminal& t) {
  if (!t.line_up) {
    line.input.clear();
    line.waiting.clear();
    std::erase_if(line.pending, [](const Pending& p) { return !p.output.finishes; });
    return;
  }
  while (!line.waiting.empty() && !finishing(line)) {
    simproto::Frame request = std::move(line.waiting.front());
    line.waiting.pop_front();
    if (t.awaiting_greeting) {  // restarted: only a new connection is heard
      if (request.header.type != "HELO") {
        std::fprintf(stderr, "tarvo-terminal-sim: %s seq=%u ignored (restarted, no greeting)\n",
                     request.header.type.c_str(), request.header.seq);
        continue;
      }
      t.awaiting_greeting = false;
    }
    std::fprintf(stderr, "tarvo-terminal-sim: %s seq=%u scenario=%s\n",
                 request.header.type.c_str(), request.header.seq, t.scenario.c_str());
    line.pending.clear();  // a new request abandons whatever was still to come
    auto now = Clock::now();
    for (auto& out : termsim::respond(t, request))
      line.pending.push_back({now + std::chrono::milliseconds(out.after_ms), std::move(out)});
  }
}
}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  Terminal terminal;
  terminal.scenario = options.scenario;
  terminal.delay_ms = options.delay_ms;
  terminal.greeting_ms = options.greeting_ms;
  terminal.clock_offset_s = options.clock_offset_s;

  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);

  Pty pty = open_pty();
  termsim::SysrootFixture fixture;
  std::string port = pty.slave_path.substr(std::strlen("/dev/"));
  if (options.with_sysroot) {
    options.fixture.slave_path = pty.slave_path;
    std::string error;
    if (!fixture.create(options.fixture, error)) {
      std::fprintf(stderr, "tarvo-terminal-sim: %s\n", error.c_str());
      return 1;
    }
    port = options.fixture.port;
  }
  int control = options.control.empty() ? -1 : open_control(options.control);

  std::printf("%s\n", port.c_str());
  std::fflush(stdout);

  Line line;
  std::vector<Client> clients;
  bool running = true;
  while (running) {
    std::vector<pollfd> fds = {{signal_fd, POLLIN, 0}, {pty.master, POLLIN, 0}};
    if (control >= 0) fds.push_back({control, POLLIN, 0});
    for (auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
    int wait = -1;
    if (!line.pending.empty()) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(line.pending.front().due - Clock::now());
      wait = left.count() < 0 ? 0 : static_cast<int>(left.count());
    }
    if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) break;

    send_due(line, terminal, pty.master);
    settle(line, terminal);
    if (fds[0].revents) running = false;
    if (fds[1].revents & POLLIN) {
      char chunk[4096];
      ssize_t n = read(pty.master, chunk, sizeof chunk);
      if (n > 0 && terminal.line_up) {  // a dropped line hears nothing
        line.input.append(chunk, static_cast<std::size_t>(n));
        take_requests(line);
      }
    }
    std::size_t first_client = 2;
    if (control >= 0) {
      first_client = 3;
      if (fds[2].revents & POLLIN) {
        int fd = accept4(control, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) clients.push_back({fd, {}});
      }
    }
    for (std::size_t i = first_client; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      auto it = std::find_if(clients.begin(), clients.end(),
                             [&](const Client& c) { return c.fd == fds[i].fd; });
      char chunk[512];
      ssize_t n = read(it->fd, chunk, sizeof chunk);
      if (n > 0) it->buffer.append(chunk, static_cast<std::size_t>(n));
      for (auto nl = it->buffer.find('\n'); nl != std::string::npos;
           nl = it->buffer.find('\n')) {
        std::string text = it->buffer.substr(0, nl);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        it->buffer.erase(0, nl + 1);
        bool busy = !line.pending.empty() || !line.waiting.empty();
        write_all(it->fd, control_command(terminal, line, busy, text) + "\n");
      }
      bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
      if (gone || it->buffer.size() > 4096) {
        close(it->fd);
        clients.erase(it);
      }
    }
    settle(line, terminal);
  }

  for (auto& c : clients) close(c.fd);
  if (control >= 0) unlink(options.control.c_str());
  fixture.remove();
  return 0;
}
