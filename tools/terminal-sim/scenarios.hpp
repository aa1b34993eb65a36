#pragma once
// What the simulated terminal answers to each request, per scenario.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol.hpp"

namespace termsim {

// Bytes to send `after_ms` milliseconds after the request arrived.
struct Output {
  int after_ms = 0;
  std::string bytes;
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

}  // namespace termsim
