#pragma once
// What the simulated terminal answers to each request, per scenario.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol.hpp"

namespace termsim {

// Bytes to send `after_ms` milliseconds after the request arrived. What the
// terminal remembers changes only when the answer really goes out, so an
// exchange abandoned before its answer leaves the last sale as it was.
struct Output {
  enum class Memory { keep, remember, forget };
  Output(int after, std::string frame, Memory change = Memory::keep, simproto::Fields fields = {})
      : after_ms(after), bytes(std::move(frame)), memory(change), sale(std::move(fields)) {}
  int after_ms = 0;
  std::string bytes;
  Memory memory = Memory::keep;
  simproto::Fields sale;  // for Memory::remember
};

struct Terminal {
  std::string scenario = "approve";
  int delay_ms = 8000;  // the slow customer
  std::string serial = "PB1490012345SIM";
  std::optional<simproto::Fields> last_sale;  // last approved sale, in memory only
  unsigned long long counter = 0;
};

bool known_scenario(std::string_view name);
std::string scenario_names();  // for help and error texts

std::vector<Output> respond(Terminal& terminal, const simproto::Frame& request);

// Called when `output` has been written to the line.
void sent(Terminal& terminal, const Output& output);

}  // namespace termsim
