#include "journal/reconcile.hpp"

#include <cctype>
#include <ctime>

namespace journal {
namespace {

bool digits(const std::string& text, std::size_t from, std::size_t count, int& out) {
  out = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

std::string sdk_reference(const std::string& reference) {
  std::string cut = reference.substr(0, std::min(reference.size(), kSdkReferenceBytes));
  // The SDK's answer comes back with white space stripped from both ends.
  const auto first = cut.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = cut.find_last_not_of(" \t\r\n\f\v");
  return cut.substr(first, last - first + 1);
}

// A code the journal has given to a sale of some charge.
const Entry* owner_of(const std::string& code, const std::vector<Entry>& journal) {
  for (const Entry& e : journal) {
    if (e.kind == Kind::Sale && (e.status == Status::Approved || e.status == Status::Recorded) &&
        e.transaction_code() == code)
      return &e;
    if (e.kind == Kind::Refund && e.sale_code == code) return &e;
  }
  return nullptr;
}

// The last sale is older than the attempt: it cannot hide the attempt's sale.
bool older_than(const LastSale& last, const Entry& attempt, const std::vector<Entry>& journal) {
  if (const Entry* owner = owner_of(last.transaction_code, journal)) {
    const std::int64_t approved = owner->kind == Kind::Sale ? owner->answered_at : 0;
    if (owner->kind == Kind::Sale && approved > 0 && approved < attempt.started_at) return true;
  }
  const auto when = terminal_time_ms(last.date, last.time);
  return when && *when < attempt.started_at - kClockAllowanceMs;
}

}  // namespace

std::optional<std::int64_t> terminal_time_ms(const std::string& date, const std::string& time) {
  int day, month, year, hour, minute, second;
  if (date.size() != 10 || date[2] != '/' || date[5] != '/' || time.size() != 8 ||
      time[2] != ':' || time[5] != ':')
    return std::nullopt;
  if (!digits(date, 0, 2, day) || !digits(date, 3, 2, month) || !digits(date, 6, 4, year) ||
      !digits(time, 0, 2, hour) || !digits(time, 3, 2, minute) || !digits(time, 6, 2, second))
    return std::nullopt;
  if (day < 1 || day > 31 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::tm local{};
  local.tm_mday = day;
  local.tm_mon = month - 1;
  local.tm_year = year - 1900;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(seconds) * 1000;
}

SaleVerdict sale_verdict(const Entry& attempt, const std::optional<LastSale>& last,
                         const std::vector<Entry>& journal) {
  if (!last || last->transaction_code.empty()) return SaleVerdict::NoSale;
  if (owner_of(last->transaction_code, journal) == nullptr &&
      last->user_reference == sdk_reference(attempt.user_reference)) {
    const auto when = terminal_time_ms(last->date, last->time);
    if (!when || *when >= attempt.started_at - kClockAllowanceMs) return SaleVerdict::ThisSale;
  }
  return older_than(*last, attempt, journal) ? SaleVerdict::NoSale : SaleVerdict::Undecided;
}

RefundVerdict refund_verdict(const Entry& attempt, const std::optional<LastSale>& last,
                             const std::vector<Entry>& journal) {
  // The terminal refunds only its last sale; once refunded, it is no longer there.
  if (!last || last->transaction_code.empty()) return RefundVerdict::Refunded;
  if (last->transaction_code == attempt.sale_code) return RefundVerdict::NotRefunded;
  // Another sale is last: refunded, unless that sale came after the attempt
  // (then it hides whether the refunded sale went before it).
  return older_than(*last, attempt, journal) ? RefundVerdict::Refunded : RefundVerdict::Undecided;
}

}  // namespace journal
