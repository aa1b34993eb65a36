/*
 * Checks the strict argument decoders in core::args. Each decoder reads one named member of a JSON
 * argument object and returns either a typed value or a refusal whose text names both the argument
 * and the command. A table drives each decoder through accepted values, boundary numbers, wrong
 * JSON types and absent or miscased members, comparing the decoded value as JSON text. A second
 * table does the same for the settings patch, whose three string fields may each be absent.
 */
#include "core/args.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace {

using base::Json;
namespace args = core::args;

// One decoding: the JSON argument object, the decoder to apply to member
// "v", and the expected value (or a refusal).
struct ArgCase {
  const char* args_json;
  // Picks a branch in decode(): "i64", "u32", "bool", "string", "method" or "optional"; any other
  // name fails the test.
  const char* decoder;
  std::optional<std::string> expected;  // the decoded value as JSON text; nothing = refused
};

// Runs the named decoder on member "v" of `a` with command name "cmd" and turns the result into
// JSON text, or nullopt when it is refused, so one table can cover decoders with different result
// types.
std::optional<std::string> decode(const char* decoder, const Json& a) {
  // Generic over the result type so every decoder passes through the same check; on success the
  // value is wrapped in Json and dumped, so 1990 becomes "1990" and a string comes back quoted.
  auto text = [](auto result) -> std::optional<std::string> {
    if (!result) {
      // Every refusal names the argument and the command.
      EXPECT_NE(result.error().find("`v`"), std::string::npos) << result.error();
      EXPECT_NE(result.error().find("`cmd`"), std::string::npos) << result.error();
      return std::nullopt;
    }
    return Json(*result).dump();
  };
  std::string d = decoder;
  if (d == "i64") return text(args::i64(a, "v", "cmd"));
  if (d == "u32") return text(args::u32(a, "v", "cmd"));
  if (d == "bool") return text(args::boolean(a, "v", "cmd"));
  if (d == "string") return text(args::string(a, "v", "cmd"));
  if (d == "method") {
    auto m = args::payment_method(a, "v", "cmd");
    // The payment method is converted to int so it can be dumped; in the table "credit" gives 1,
    // "debit" 2 and "voucher" 3.
    return text(m ? base::Result<int>(static_cast<int>(*m)) : base::Result<int>(base::fail(m.error())));
  }
  if (d == "optional") {
    auto v = args::optional_value(a, "v", "cmd");
    return text(v ? base::Result<Json>(v->value_or(Json("<none>"))) : base::Result<Json>(base::fail(v.error())));
  }
  ADD_FAILURE() << "unknown decoder " << d;
  return std::nullopt;
}

TEST(Args, StrictDecodingTable) {
  const ArgCase cases[] = {
      {R"({"v":1990})", "i64", "1990"},
      {R"({"v":1990.0})", "i64", std::nullopt},
      {R"({"v":1.99e3})", "i64", std::nullopt},
      {R"({"v":-5})", "i64", "-5"},
      {R"({"v":9223372036854775807})", "i64", "9223372036854775807"},
      {R"({"v":-9223372036854775808})", "i64", "-9223372036854775808"},
      {R"({"v":9223372036854775808})", "i64", std::nullopt},
      {R"({"v":18446744073709551616})", "i64", std::nullopt},
      {R"({"v":"1990"})", "i64", std::nullopt},
      {R"({"v":null})", "i64", std::nullopt},
      {R"({})", "i64", std::nullopt},
      {R"({"V":1})", "i64", std::nullopt},
      {R"({"v":0})", "u32", "0"},
      {R"({"v":12})", "u32", "12"},
      {R"({"v":4294967295})", "u32", "4294967295"},
      {R"({"v":4294967296})", "u32", std::nullopt},
      {R"({"v":-1})", "u32", std::nullopt},
      {R"({"v":3.0})", "u32", std::nullopt},
      {R"({"v":true})", "u32", std::nullopt},
      {R"({"v":true})", "bool", "true"},
      {R"({"v":false})", "bool", "false"},
      {R"({"v":"true"})", "bool", std::nullopt},
      {R"({"v":1})", "bool", std::nullopt},
      {R"({"v":""})", "string", "\"\""},
      {R"({"v":"ref-1"})", "string", "\"ref-1\""},
      {R"({"v":5})", "string", std::nullopt},
      {R"({"v":null})", "string", std::nullopt},
      {R"({"v":"credit"})", "method", "1"},
      {R"({"v":"debit"})", "method", "2"},
      {R"({"v":"voucher"})", "method", "3"},
      {R"({"v":"Credit"})", "method", std::nullopt},
      {R"({"v":" credit"})", "method", std::nullopt},
      {R"({"v":1})", "method", std::nullopt},
      {R"({})", "optional", "\"<none>\""},
      {R"({"v":null})", "optional", "\"<none>\""},
      {R"({"v":{"a":[1]}})", "optional", R"({"a":[1]})"},
      {R"({"v":0})", "optional", "0"},
      {R"({"v":""})", "optional", "\"\""},
  };
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(std::string(c.decoder) + " " + c.args_json);
    EXPECT_EQ(decode(c.decoder, Json::parse(c.args_json)), c.expected);
  }
}

// Pins the full refusal text that the dispatcher passes back to the caller unchanged.
TEST(Args, RejectionTextNamesArgumentAndCommand) {
  auto r = args::i64(Json::parse(R"({"amount":1990.0})"), "amount", "terminal_pay");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `amount` for command `terminal_pay`: expected a 64-bit integer");
}

// accepted says whether settings_patch returns a value; the three optionals are the expected
// fields, where empty means the field is absent.
struct PatchCase {
  const char* args_json;
  bool accepted;
  std::optional<std::string> org_id, mode, com_port;
};

// Absent and null fields both leave a field empty; strings are kept verbatim, including empty and
// space-padded ones; unknown members are ignored; a non-string field, a non-object patch or a
// missing patch is refused.
TEST(Args, SettingsPatchTable) {
  const PatchCase cases[] = {
      {R"({"patch":{}})", true, {}, {}, {}},
      {R"({"patch":{"org_id":null,"mode":null,"com_port":null}})", true, {}, {}, {}},
      {R"({"patch":{"org_id":"","mode":"PROD","com_port":" COM3 "}})", true, "", "PROD", " COM3 "},
      {R"({"patch":{"other":5,"com_port":"COM1"}})", true, {}, {}, "COM1"},
      {R"({"patch":{"org_id":42}})", false, {}, {}, {}},
      {R"({"patch":{"mode":true}})", false, {}, {}, {}},
      {R"({"patch":{"com_port":["COM1"]}})", false, {}, {}, {}},
      {R"({"patch":null})", false, {}, {}, {}},
      {R"({"patch":"{}"})", false, {}, {}, {}},
      {R"({})", false, {}, {}, {}},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.args_json);
    auto p = args::settings_patch(Json::parse(c.args_json), "patch", "update_settings");
    // ASSERT ends the test on a mismatch, so the p-> reads below never touch a refused result; the
    // refusal text is streamed to explain the failure.
    ASSERT_EQ(p.has_value(), c.accepted) << (p ? "" : p.error());
    if (!p) {
      EXPECT_NE(p.error().find("`patch`"), std::string::npos);
      EXPECT_NE(p.error().find("`update_settings`"), std::string::npos);
      // A refused patch has no fields to compare.
      continue;
    }
    EXPECT_EQ(p->org_id, c.org_id);
    EXPECT_EQ(p->mode, c.mode);
    EXPECT_EQ(p->com_port, c.com_port);
  }
}

}  // namespace
