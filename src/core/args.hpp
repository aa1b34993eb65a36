#pragma once
// Strict decoding of the page's command arguments. Each decoder looks up one
// member of the argument object and refuses a missing member or a value of
// the wrong type with the argument rejection text, which names the argument
// and the command. An integer written as 1990.0 is not an integer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/payment_method.hpp"
#include "base/result.hpp"
#include "core/settings.hpp"

namespace core::args {

// The rejection text, e.g. for `amount` of `terminal_pay`.
std::string rejection(std::string_view command, std::string_view name, std::string_view why);

base::Result<std::int64_t> i64(const base::Json& args, std::string_view name, std::string_view command);
base::Result<std::uint32_t> u32(const base::Json& args, std::string_view name, std::string_view command);
base::Result<bool> boolean(const base::Json& args, std::string_view name, std::string_view command);
base::Result<std::string> string(const base::Json& args, std::string_view name, std::string_view command);
// Exactly "credit", "debit" or "voucher".
base::Result<PaymentMethod> payment_method(const base::Json& args, std::string_view name,
                                     std::string_view command);
// Any JSON value; absent and null both give nothing.
base::Result<std::optional<base::Json>> optional_value(const base::Json& args, std::string_view name,
                                           std::string_view command);
// An object whose members org_id, mode and com_port are each absent, null
// (both: unchanged) or a string; any other value is refused. Other members
// are ignored.
base::Result<SettingsPatch> settings_patch(const base::Json& args, std::string_view name,
                                     std::string_view command);

}  // namespace core::args
