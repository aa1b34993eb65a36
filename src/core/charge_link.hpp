#pragma once
// Charge and refund links: tarvo-billing://charge/ID?org=ORG&mode=MODE
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/poison_lock.hpp"

namespace core {

struct ChargeLink {
  std::string action;  // "charge" or "refund"
  std::string id;      // never empty; still percent-encoded
  std::optional<std::string> org_id;
  std::optional<std::string> mode;
  base::Json to_json() const;  // action, id, org_id, mode (null when absent)
};

std::optional<ChargeLink> parse_charge_link(std::string_view address);

// The shell's one waiting link: created at start, replaced by each new link,
// taken by the page (take_charge_link).
using PendingChargeLink = PoisonLock<std::optional<ChargeLink>>;

}  // namespace core
