/*
 * Each decoder finds its member through member(), then checks the JSON type and range, and answers
 * either the value or a base::fail carrying rejection() text, so every refusal reads alike. A
 * missing member and an argument value that is not an object are both reported as a missing
 * required key.
 */
#include "core/args.hpp"

#include <limits>

namespace core::args {
namespace {

// The member, or nothing when it is absent (or the arguments are no object).
const base::Json* member(const base::Json& args, std::string_view name) {
  // Without this check, find on an array or scalar would not be a lookup by name; the caller then
  // sees the member as absent.
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

std::unexpected<std::string> missing(std::string_view command, std::string_view name) {
  return base::fail(rejection(command, name, "missing required key " + std::string(name)));
}

}  // namespace

// For example, command "terminal_pay", name "amount" and why "expected a 64-bit integer" give
// "invalid args `amount` for command `terminal_pay`: expected a 64-bit integer".
std::string rejection(std::string_view command, std::string_view name, std::string_view why) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command) +
         "`: " + std::string(why);
}

base::Result<std::int64_t> i64(const base::Json& args, std::string_view name, std::string_view command) {
  const base::Json* v = member(args, name);
  if (!v) return missing(command, name);
  // 1990.0 parses as a float, and non-negative integers as unsigned.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // An unsigned value above the signed maximum, such as 9223372036854775808, fails this test and
    // falls through to the rejection; a float matches neither branch and is refused too.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
  } else if (v->is_number_integer()) {
    return v->get<std::int64_t>();
  }
  return base::fail(rejection(command, name, "expected a 64-bit integer"));
}

base::Result<std::uint32_t> u32(const base::Json& args, std::string_view name, std::string_view command) {
  const base::Json* v = member(args, name);
  if (!v) return missing(command, name);
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // 4294967295 passes; 4294967296 falls through to the rejection.
    if (u <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(u);
  } else if (v->is_number_integer()) {
    // Parsed as signed only when negative; still accept non-negative values
    // built in code.
    auto i = v->get<std::int64_t>();
    // A negative value such as -1 fails the lower bound and is refused.
    if (i >= 0 && i <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(i);
  }
  return base::fail(rejection(command, name, "expected an unsigned 32-bit integer"));
}

base::Result<bool> boolean(const base::Json& args, std::string_view name, std::string_view command) {
  const base::Json* v = member(args, name);
  if (!v) return missing(command, name);
  if (!v->is_boolean()) return base::fail(rejection(command, name, "expected a boolean"));
  return v->get<bool>();
}

base::Result<std::string> string(const base::Json& args, std::string_view name, std::string_view command) {
  const base::Json* v = member(args, name);
  if (!v) return missing(command, name);
  if (!v->is_string()) return base::fail(rejection(command, name, "expected a string"));
  return v->get<std::string>();
}

base::Result<PaymentMethod> payment_method(const base::Json& args, std::string_view name,
                                     std::string_view command) {
  const base::Json* v = member(args, name);
  if (!v) return missing(command, name);
  // The match is exact and case-sensitive, so "Credit", a number or null all reach the rejection.
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    if (s == "credit") return PaymentMethod::Credit;
    if (s == "debit") return PaymentMethod::Debit;
    if (s == "voucher") return PaymentMethod::Voucher;
  }
  return base::fail(rejection(command, name, "expected one of \"credit\", \"debit\", \"voucher\""));
}

// This decoder never fails: a missing member, a null member and an argument value that is not an
// object all give an empty optional.
base::Result<std::optional<base::Json>> optional_value(const base::Json& args, std::string_view name,
                                           std::string_view) {
  const base::Json* v = member(args, name);
  if (!v || v->is_null()) return std::optional<base::Json>();
  return std::optional<base::Json>(*v);
}

base::Result<SettingsPatch> settings_patch(const base::Json& args, std::string_view name,
                                     std::string_view command) {
  const base::Json* v = member(args, name);
  if (!v) return missing(command, name);
  if (!v->is_object()) return base::fail(rejection(command, name, "expected an object"));
  SettingsPatch patch;
  // Each pair links a JSON key to the SettingsPatch field it fills, so the three keys share one
  // loop and one set of checks.
  for (auto [key, field] : {std::pair{"org_id", &SettingsPatch::org_id},
                            std::pair{"mode", &SettingsPatch::mode},
                            std::pair{"com_port", &SettingsPatch::com_port}}) {
    auto it = v->find(key);
    // An absent or null key leaves its field empty, which means unchanged; an empty string is a
    // string and is stored.
    if (it == v->end() || it->is_null()) continue;
    if (!it->is_string()) {
      // The first key that is present but not a string ends the decode, e.g. {"mode": 3} gives
      // "... expected `mode` to be a string or null".
      return base::fail(rejection(command, name,
                            "expected `" + std::string(key) + "` to be a string or null"));
    }
    patch.*field = it->get<std::string>();
  }
  return patch;
}

}  // namespace core::args
