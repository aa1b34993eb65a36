/*
 * Reads a charge's payment terms from billing's JSON: the amount, debit or credit, instalments, a
 * user reference and a label. read_charge_terms refuses a bad amount, then fills each field
 * through helpers that treat a missing or mistyped member as absent instead of throwing.
 * fetch_charge_terms GETs the charge through billing_request and passes the answer, with the
 * requested id as fallback, to read_charge_terms.
 */
#include "session/charge_terms.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "session/billing.hpp"
#include "session/charge_path.hpp"
#include "session/session_texts.hpp"

namespace session {
namespace {

using base::Json;

// The longest whole number a page script reads exactly (2^53 - 1).
constexpr double kLongestSafeInteger = 9007199254740991.0;
constexpr std::size_t kDerivedReferenceLength = 10;

// Returns null when value is not an object or lacks the member, so lookups chain on any JSON
// without type checks.
const Json* member(const Json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

const Json* object_member(const Json& value, const char* name) {
  const Json* found = member(value, name);
  return found && found->is_object() ? found : nullptr;
}

std::string trimmed_text(const Json* value) {
  if (!value || !value->is_string()) return {};
  const std::string& text = value->get_ref<const std::string&>();
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  // Trims ASCII whitespace at both ends. An all-blank text gives an empty string, which callers
  // treat as missing.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

const Json* terms_of(const Json& charge) {
  // The charge's own tap_to_pay wins over the one in metadata; a non-object one is skipped.
  if (const Json* own = object_member(charge, "tap_to_pay")) return own;
  if (const Json* metadata = object_member(charge, "metadata"))
    return object_member(*metadata, "tap_to_pay");
  return nullptr;
}

// The instalments a page reads: a safe integer, else 1; at least 1.
std::uint64_t installments_of(const Json* terms) {
  const Json* given = terms ? member(*terms, "installments") : nullptr;
  if (!given) return 1;
  // Unsigned values are checked as integers: 3 stays 3, while 0 or anything above 2^53 - 1 gives
  // 1.
  if (given->is_number_unsigned()) {
    const auto value = given->get<std::uint64_t>();
    return value >= 1 && value <= std::uint64_t(kLongestSafeInteger) ? value : 1;
  }
  double value = 0;
  if (given->is_number_integer()) value = double(given->get<std::int64_t>());
  if (given->is_number_float()) value = given->get<double>();
  // Fractional, negative or oversize numbers give 1, and a non-number leaves value at 0, which
  // also gives 1. For example, 2.5 gives 1 and 4.0 gives 4.
  if (std::trunc(value) != value || std::fabs(value) > kLongestSafeInteger || value < 1) return 1;
  return std::uint64_t(value);
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

std::string reference_of(const Json& charge, const Json* terms, std::string_view fallback_id) {
  const Json* given = terms ? member(*terms, "user_reference") : nullptr;
  if (given && given->is_string() && !given->get_ref<const std::string&>().empty())
    return base::clip_utf8(given->get_ref<const std::string&>(), kLongestReference);
  std::string id(fallback_id);
  // The charge's own id, as text or integer, overrides fallback_id; dump writes an integer in
  // decimal.
  if (const Json* own = member(charge, "id")) {
    if (own->is_string()) id = own->get<std::string>();
    if (own->is_number_integer()) id = own->dump();
  }
  std::string letters;
  for (const char c : id) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) letters += c;
  }
  // Keeps the last ten: "ch_0123456789AB" gives "23456789AB".
  return letters.size() > kDerivedReferenceLength
             ? letters.substr(letters.size() - kDerivedReferenceLength)
             : letters;
}

std::string label_of(const Json& charge) {
  std::string label = trimmed_text(member(charge, "description"));
  if (label.empty()) {
    // Each source is tried only while the label is still empty after trimming, so a blank
    // description falls through to the item's name.
    if (const Json* item = object_member(charge, "item")) label = trimmed_text(member(*item, "name"));
  }
  if (label.empty()) {
    const Json* metadata = object_member(charge, "metadata");
    const Json* lines = metadata ? member(*metadata, "line_items") : nullptr;
    if (lines && lines->is_array() && !lines->empty())
      label = trimmed_text(member(lines->front(), "title"));
  }
  if (label.empty()) {
    if (const Json* customer = object_member(charge, "customer")) {
      label = trimmed_text(member(*customer, "name"));
      if (label.empty()) label = trimmed_text(member(*customer, "email"));
    }
  }
  return base::clip_utf8(label, kLongestLabel);
}

}  // namespace

base::Result<ChargeTerms> read_charge_terms(const Json& charge, std::string_view fallback_id) {
  if (!charge.is_object()) return base::fail(core::tr(texts::kChargeUnreadable));
  const Json* amount = member(charge, "amount");
  // Only integers pass. An unsigned value above the int64 maximum would not fit and is refused, as
  // is a float like 12.5.
  if (!amount || !amount->is_number_integer() ||
      (amount->is_number_unsigned() &&
       amount->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
    return base::fail(core::tr(texts::kChargeUnreadable));

  ChargeTerms terms;
  terms.amount = amount->get<std::int64_t>();
  const Json* given = terms_of(charge);
  const Json* type = given ? member(*given, "type") : nullptr;
  // The type is compared case-insensitively, so "DEBIT" counts, and debit forces one instalment.
  if (type && type->is_string() && ascii_lower(type->get<std::string>()) == "debit") {
    terms.method = core::PaymentMethod::Debit;
    terms.installments = 1;
  } else {
    const std::uint64_t count = installments_of(given);
    // installments_of allows up to 2^53 - 1, more than 32 bits hold, so such a charge is refused
    // instead of truncated.
    if (count > std::numeric_limits<std::uint32_t>::max())
      return base::fail(core::tr(texts::kChargeUnreadable));
    terms.installments = static_cast<std::uint32_t>(count);
  }
  terms.user_reference = reference_of(charge, given, fallback_id);
  terms.label = label_of(charge);
  return terms;
}

base::Result<ChargeTerms> fetch_charge_terms(SessionStore& store, const core::Settings& settings,
                                             const std::string& id) {
  auto charge = billing_request(store, settings, "GET", charge_path(id), std::nullopt);
  if (!charge) return base::fail(charge.error());
  return read_charge_terms(*charge, id);
}

}  // namespace session
