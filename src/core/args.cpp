#include "core/args.hpp"

#include <limits>

namespace core::args {
namespace {

// The member, or nothing when it is absent (or the arguments are no object).
const Json* member(const Json& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

std::unexpected<std::string> missing(std::string_view command, std::string_view name) {
  return fail(rejection(command, name, "missing required key " + std::string(name)));
}

}  // namespace

std::string rejection(std::string_view command, std::string_view name, std::string_view why) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command) +
         "`: " + std::string(why);
}

Result<std::int64_t> i64(const Json& args, std::string_view name, std::string_view command) {
  const Json* v = member(args, name);
  if (!v) return missing(command, name);
  // 1990.0 parses as a float, and non-negative integers as unsigned.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
  } else if (v->is_number_integer()) {
    return v->get<std::int64_t>();
  }
  return fail(rejection(command, name, "expected a 64-bit integer"));
}

Result<std::uint32_t> u32(const Json& args, std::string_view name, std::string_view command) {
  const Json* v = member(args, name);
  if (!v) return missing(command, name);
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(u);
  } else if (v->is_number_integer()) {
    // Parsed as signed only when negative; still accept non-negative values
    // built in code.
    auto i = v->get<std::int64_t>();
    if (i >= 0 && i <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(i);
  }
  return fail(rejection(command, name, "expected an unsigned 32-bit integer"));
}

Result<bool> boolean(const Json& args, std::string_view name, std::string_view command) {
  const Json* v = member(args, name);
  if (!v) return missing(command, name);
  if (!v->is_boolean()) return fail(rejection(command, name, "expected a boolean"));
  return v->get<bool>();
}

Result<std::string> string(const Json& args, std::string_view name, std::string_view command) {
  const Json* v = member(args, name);
  if (!v) return missing(command, name);
  if (!v->is_string()) return fail(rejection(command, name, "expected a string"));
  return v->get<std::string>();
}

Result<PaymentMethod> payment_method(const Json& args, std::string_view name,
                                     std::string_view command) {
  const Json* v = member(args, name);
  if (!v) return missing(command, name);
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    if (s == "credit") return PaymentMethod::Credit;
    if (s == "debit") return PaymentMethod::Debit;
    if (s == "voucher") return PaymentMethod::Voucher;
  }
  return fail(rejection(command, name, "expected one of \"credit\", \"debit\", \"voucher\""));
}

Result<std::optional<Json>> optional_value(const Json& args, std::string_view name,
                                           std::string_view) {
  const Json* v = member(args, name);
  if (!v || v->is_null()) return std::optional<Json>();
  return std::optional<Json>(*v);
}

Result<SettingsPatch> settings_patch(const Json& args, std::string_view name,
                                     std::string_view command) {
  const Json* v = member(args, name);
  if (!v) return missing(command, name);
  if (!v->is_object()) return fail(rejection(command, name, "expected an object"));
  SettingsPatch patch;
  for (auto [key, field] : {std::pair{"org_id", &SettingsPatch::org_id},
                            std::pair{"mode", &SettingsPatch::mode},
                            std::pair{"com_port", &SettingsPatch::com_port}}) {
    auto it = v->find(key);
    if (it == v->end() || it->is_null()) continue;
    if (!it->is_string()) {
      return fail(rejection(command, name,
                            "expected `" + std::string(key) + "` to be a string or null"));
    }
    patch.*field = it->get<std::string>();
  }
  return patch;
}

}  // namespace core::args
