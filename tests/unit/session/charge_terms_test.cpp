// What the terminal is asked for a charge, read by the shell from billing's
// answer with the page's own rules, and the outside texts bounded there.
#include "session/charge_terms.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "session/dev_service_suite.hpp"

namespace {

using base::Json;
using core::PaymentMethod;

// One row of the table: a charge as billing sends it, and the figures read_charge_terms must
// return for it.
struct TermsCase {
  const char* name;
  Json charge;
  std::int64_t amount;
  PaymentMethod method;
  std::uint32_t installments;
  std::string reference;
  std::string label;
};

TEST(ChargeTerms, TheChargesOwnFiguresAsThePageReadsThem) {
  // Used where the charge has no description or item, so the label falls back to the customer's
  // name.
  const Json customer{{"name", "Ana Souza"}, {"email", "ana@loja.com.br"}};
  // Traces: " Corte " is trimmed to "Corte"; debit takes one instalment even when 3 are asked for;
  // "ch_01HZX-9K2P7Q4R8" keeps only letters and digits, and its last ten are "X9K2P7Q4R8"; a
  // numeric id 77 reads as "77", a type given as an array reads as credit, instalments given as
  // the text "3" read as one, and the email stands in for a missing name.
  const TermsCase cases[] = {
      {"own terms",
       {{"id", "ch_1"}, {"amount", 1990}, {"description", " Corte "},
        {"tap_to_pay", {{"type", "credit"}, {"installments", 3}, {"user_reference", "PED1042"}}}},
       1990, PaymentMethod::Credit, 3, "PED1042", "Corte"},
      {"terms in metadata; debit in any case takes one instalment",
       {{"id", "ch_2"}, {"amount", 500}, {"item", {{"name", "Brinde"}}},
        {"metadata", {{"tap_to_pay", {{"type", "DEBIT"}, {"installments", 3}}}}}},
       500, PaymentMethod::Debit, 1, "ch2", "Brinde"},
      {"no terms: credit, one instalment, the id's last ten letters and digits",
       {{"id", "ch_01HZX-9K2P7Q4R8"}, {"amount", 0}, {"customer", customer}},
       0, PaymentMethod::Credit, 1, "X9K2P7Q4R8", "Ana Souza"},
      {"odd instalments read as one; an integral 2.0 as two",
       {{"id", 77}, {"amount", -5}, {"tap_to_pay", {{"type", Json::array({"debit"})}, {"installments", "3"}}},
        {"customer", {{"email", "b@c.d"}}}},
       -5, PaymentMethod::Credit, 1, "77", "b@c.d"},
      {"integral float", {{"id", "x"}, {"amount", 1}, {"tap_to_pay", {{"installments", 2.0}}}}, 1,
       PaymentMethod::Credit, 2, "x", ""},
      {"zero and below read as one", {{"id", "x"}, {"amount", 1}, {"tap_to_pay", {{"installments", -4}}}},
       1, PaymentMethod::Credit, 1, "x", ""},
      {"the first line item's title",
       {{"amount", 1}, {"description", "  "},
        {"metadata", {{"line_items", Json::array({{{"title", "Lavagem"}}, {{"title", "Secagem"}}})}}}},
       1, PaymentMethod::Credit, 1, "fallback1", "Lavagem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fallback id is only visible in the last case, which has no id: "fallback_1" loses its
    // underscore and becomes the reference "fallback1".
    const auto terms = session::read_charge_terms(c.charge, "fallback_1");
    ASSERT_TRUE(terms) << terms.error();
    EXPECT_EQ(terms->amount, c.amount);
    EXPECT_EQ(terms->method, c.method);
    EXPECT_EQ(terms->installments, c.installments);
    EXPECT_EQ(terms->user_reference, c.reference);
    EXPECT_EQ(terms->label, c.label);
  }
}

TEST(ChargeTerms, AChargeThatCannotBePaidAsItStandsIsRefused) {
  // Each charge here is refused: null, a bare string, no amount, an amount as text, an amount as
  // the float 1990.0 (unlike instalments, where 2.0 is accepted), an amount of 2^63 past the
  // signed 64-bit range, and 2^40 instalments past 32 bits.
  const Json refused[] = {
      nullptr,
      "text",
      Json{{"id", "ch"}},
      Json{{"id", "ch"}, {"amount", "1990"}},
      Json{{"id", "ch"}, {"amount", 1990.0}},
      Json{{"id", "ch"}, {"amount", std::uint64_t(1) << 63}},
      Json{{"id", "ch"}, {"amount", 1}, {"tap_to_pay", {{"installments", std::int64_t(1) << 40}}}},
  };
  for (const Json& charge : refused) {
    SCOPED_TRACE(charge.dump());
    const auto terms = session::read_charge_terms(charge, "ch");
    ASSERT_FALSE(terms);
    // Every refused shape gets this one fixed text, whatever part could not be read.
    EXPECT_EQ(terms.error(),
              "The charge in Billing can't be paid as it stands (its amount or terms can't be "
              "read). Nothing was charged.");
  }
}

// Outside texts are bounded where they enter: a reference of megabytes keeps
// its start (the terminal takes its first ten bytes), a label of any length
// its first characters, each cut on a UTF-8 boundary.
TEST(ChargeTerms, OutsideTextsAreBoundedOnACharacterBoundary) {
  // The text opens with a two-byte É and is padded with two-byte ç and a newline up to 6 MiB, so
  // any cut that splits a character or keeps the tail would fail the checks below.
  std::string huge = "CAF\xC3\x89-01";
  while (huge.size() < (std::size_t{6} << 20)) huge += "\xC3\xA7\n";
  const Json charge{{"id", "ch"}, {"amount", 1}, {"description", huge},
                    {"tap_to_pay", {{"user_reference", huge}}}};
  const auto terms = session::read_charge_terms(charge, "ch");
  ASSERT_TRUE(terms) << terms.error();
  // The bounds hold with the clip mark included, since each text also ends with it.
  EXPECT_LE(terms->user_reference.size(), session::kLongestReference);
  EXPECT_LE(terms->label.size(), session::kLongestLabel);
  for (const std::string& text : {terms->user_reference, terms->label}) {
    EXPECT_TRUE(base::is_valid_utf8(text));
    // The head survives the cut, including the first ç and the newline, so the newline is not
    // stripped from either text.
    EXPECT_TRUE(text.starts_with("CAF\xC3\x89-01\xC3\xA7\n"));
    EXPECT_TRUE(text.ends_with(base::kClipMark));
  }
}

// The fetch against the stand-in: the charge as billing holds it now, with
// the settings' organisation.
class ChargeTermsFetch : public test::DevServiceSuite {};

TEST_F(ChargeTermsFetch, TheShellReadsTheChargeBillingHoldsNow) {
  // The service is shared by the whole suite, so it is reset to drop charges and tokens left by
  // earlier tests.
  service_->reset();
  const test::TempDir dir;
  const auto store = session::SessionStore::load(dir.path(), service_->accounts());
  ASSERT_TRUE(service_->sign_in(*store));
  core::Settings settings;
  settings.api_base = service_->base_url();
  settings.org_id = "org_demo";
  settings.mode = "dev";
  service_->control("POST", "/__control/charges",
                    Json{{"id", "a b"}, {"status", "PENDING"}, {"amount", 4321},
                         {"tap_to_pay", {{"type", "debit"}}}, {"description", "Tinta"}}
                        .dump());
  // The id goes in escaped; the reference "ab" shows the terms are read from the id billing holds,
  // "a b", since the escaped "a%20b" would give "a20b".
  const auto terms = session::fetch_charge_terms(*store, settings, "a%20b");
  ASSERT_TRUE(terms) << terms.error();
  EXPECT_EQ(terms->amount, 4321);
  EXPECT_EQ(terms->method, PaymentMethod::Debit);
  EXPECT_EQ(terms->user_reference, "ab");
  EXPECT_EQ(terms->label, "Tinta");
  EXPECT_EQ(service_->last_request()["path"], "/charges/a b");

  // An unknown id fails with the short code "not_found" rather than a full sentence.
  const auto missing = session::fetch_charge_terms(*store, settings, "nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "not_found");
}

}  // namespace
