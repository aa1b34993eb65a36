#pragma once
// What the simulated terminal answers to each request, per scenario, and what
// it commits (a sale or a refund) along the way.
//
// respond() turns one request into timed outputs; the simulator's loop sends
// each at its time and then calls sent(), which applies the output's commit
// and line change. Most scenarios commit when the answer goes out, so an
// exchange abandoned before its answer leaves the terminal as it was. Some
// model a terminal that finishes a sale whatever the SDK does meanwhile
// (`finishes`): those outputs are never abandoned, and a request arriving
// before they are done waits for them.
//
// Single-threaded: only the simulator's loop calls these.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ledger.hpp"
#include "protocol.hpp"

namespace termsim {

struct Output {
  enum class Commit { none, sale, refund };
  int after_ms = 0;    // after the request was taken
  std::string bytes;   // empty: nothing goes out (an answer lost on the way)
  Commit commit = Commit::none;
  simproto::Fields record;    // sale: the sale as LAST answers it; refund: the refund's answer
  long long amount = 0;       // sale: minor units of the PAY request
  std::string refunded_code;  // refund: the sale it refunds
  bool finishes = false;      // carried out even when the SDK has moved on
  bool drops_line = false;    // afterwards the terminal answers nothing until the line is up
  bool card = false;          // the CARD frame: the customer presented the card
};

struct Terminal {
  std::string scenario = "approve";
  int delay_ms = 8000;  // the slow customer; the host's authorisation in complete-anyway
  int greeting_ms = 0;  // how long the terminal takes to answer a connection's greeting
  long long clock_offset_s = 0;  // the terminal's clock against the PC's, in seconds
  std::string serial = "PB1490012345SIM";
  std::optional<simproto::Fields> last_sale;  // last approved sale, in memory only
  unsigned long long counter = 0;
  Ledger ledger;
  bool line_up = true;  // false: the terminal hears and sends nothing
  bool awaiting_greeting = false;  // restarted: answers only a new connection's greeting
  unsigned long long cards = 0;  // CARD frames sent with the line up, since start
};

bool known_scenario(std::string_view name);
std::string scenario_names();  // for help and error texts

std::vector<Output> respond(Terminal& terminal, const simproto::Frame& request);

// A sale the customer made on the terminal's own keypad, with no request on
// the line: committed at once (ledger and last sale). Answers its record.
simproto::Fields keypad_sale(Terminal& terminal, const std::string& reference, long long amount);

// Called when `output` is due, after its bytes were written (or not, with the
// line down): commits what it carries and drops the line when it says so.
void sent(Terminal& terminal, const Output& output);

}  // namespace termsim
