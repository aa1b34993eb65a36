#pragma once
// The answers the money desk gives from a journal entry: a payment's
// approved outcome and a refund's result, as the page reads them.
#include "base/json.hpp"
#include "journal/sale_journal.hpp"

namespace money::outcomes {

// {"outcome": "approved", "result": {...}, "recovered"}
inline base::Json approved(const journal::Entry& entry, bool recovered) {
  base::Json result = entry.result.is_object() ? entry.result : base::Json::object();
  return base::Json{{"outcome", "approved"}, {"result", std::move(result)},
                    {"recovered", recovered}};
}

// The refund's TransactionResult with "recovered".
inline base::Json refunded(const journal::Entry& entry, bool recovered) {
  base::Json answer = entry.result.is_object() ? entry.result : base::Json::object();
  answer["recovered"] = recovered;
  return answer;
}

}  // namespace money::outcomes
