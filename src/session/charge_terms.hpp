#pragma once
// What the card terminal is asked for a charge, read by the shell from the
// charge as billing answered the shell itself.
//
// Purpose: the page shows the charge and asks for its payment, but the page
// is only a view: a page script, a stale screen or a changed charge must not
// decide the amount. The shell fetches the charge once more just before the
// payment and takes the amount, method and instalments from that answer; the
// page's own figures are checked against them, and a mismatch is refused
// before the terminal is asked (commands/terminal_commands.cpp). The same
// answer gives the user reference and the label the journal keeps, both
// bounded here, at the shell's boundary.
//
// Rules, the same as the page's format.js (termsOf, paymentTerms,
// deriveUserReference), so that a true page always agrees:
//   terms         the charge's tap_to_pay object, else metadata.tap_to_pay
//   method        debit when the terms' type reads "debit" (any case), with
//                 one instalment; else credit
//   instalments   the terms' whole number (an integral number up to 2^53),
//                 at least 1; else 1
//   amount        a whole number of minor units, as the page's terminal_pay
//                 argument must be; anything else is refused
//   reference     the terms' user_reference when a non-empty text, else the
//                 last ten letters and digits of the charge's id; then
//                 clipped to kLongestReference bytes (the terminal takes the
//                 first ten; the journal keeps this much)
//   label         description, else the item's name, else the first line
//                 item's title, else the customer's name, else e-mail;
//                 trimmed, clipped to kLongestLabel bytes
// Texts are clipped on a UTF-8 boundary (base::clip_utf8, with "…").
//
// Threading: read_charge_terms is pure; fetch_charge_terms is a blocking
// network call (a blocking-pool job).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "core/payment_method.hpp"
#include "core/settings.hpp"
#include "session/session_store.hpp"

namespace session {

// The whole user reference the journal keeps (the terminal takes 10 bytes).
inline constexpr std::size_t kLongestReference = 64;
// The charge named for a person, as the journal and the day's list keep it.
inline constexpr std::size_t kLongestLabel = 200;

struct ChargeTerms {
  std::int64_t amount = 0;
  core::PaymentMethod method = core::PaymentMethod::Credit;
  std::uint32_t installments = 1;
  std::string user_reference;
  std::string label;
};

// `fallback_id` names the charge when the answer carries no id of its own.
base::Result<ChargeTerms> read_charge_terms(const base::Json& charge,
                                            std::string_view fallback_id);

// GET /charges/{id} with `settings` (its organisation and mode), then
// read_charge_terms. `id` in the normal form (charge_path.hpp).
base::Result<ChargeTerms> fetch_charge_terms(SessionStore& store, const core::Settings& settings,
                                             const std::string& id);

}  // namespace session
