// Request building, record decoding, classification and the texts of the
// SDK's return codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/payment.hpp"
#include "terminal/sdk_connection.hpp"
#include "terminal/text_decoding.hpp"

namespace terminal {
namespace {

using core::PaymentMethod;

// Copies exactly size bytes, NULs included, so the whole fixed buffer is compared and not just the
// text before its first NUL.
std::string buffer_text(const char* data, std::size_t size) { return std::string(data, size); }

// Debit sends type 2, credit 1 and voucher 3. Only credit with more than one instalment sends
// instalment type 2 and the real count; every other case sends instalment type 1 with one
// instalment, even debit with 6 or voucher with 12. Negative amounts and INT64_MIN go as plain
// decimal text. The reference is cut to 10 bytes, so "ABCDEFGHIJKL" becomes "ABCDEFGHIJ".
TEST(PaymentRequest, FollowsTheInstalmentAmountAndReferenceRules) {
  struct Case {
    PaymentMethod method;
    std::uint32_t installments;
    std::int64_t amount;
    std::string reference;
    int type, installment_type, sent_installments;
    std::string amount_text, reference_text;
  };
  const Case cases[] = {
      {PaymentMethod::Debit, 6, 1990, "R1", 2, 1, 1, "1990", "R1"},
      {PaymentMethod::Credit, 0, 1990, "R1", 1, 1, 1, "1990", "R1"},
      {PaymentMethod::Credit, 1, 1990, "R1", 1, 1, 1, "1990", "R1"},
      {PaymentMethod::Credit, 3, 1990, "R1", 1, 2, 3, "1990", "R1"},
      {PaymentMethod::Voucher, 12, -5, "R1", 3, 1, 1, "-5", "R1"},
      {PaymentMethod::Credit, 2, 0, "ABCDEFGHIJKL", 1, 2, 2, "0", "ABCDEFGHIJ"},
      {PaymentMethod::Debit, 1, INT64_MIN, "", 2, 1, 1, "-9223372036854775808", ""},
      // The SDK gets the single-byte form (core/sdk_reference.hpp): "ç" is
      // one byte there, so the cut keeps it whole.
      {PaymentMethod::Debit, 1, 1, "ABCDEFGHI\xC3\xA7", 2, 1, 1, "1", "ABCDEFGHI\xE7"},
      {PaymentMethod::Debit, 1, 1, "CAF\xC3\x89-01", 2, 1, 1, "1", "CAF\xC9-01"},
      // A character no single byte holds goes as '?'.
      {PaymentMethod::Debit, 1, 1, "PEDIDO-\xE2\x82\xAC" "1", 2, 1, 1, "1", "PEDIDO-?1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount_text + " " + c.reference);
    const PaymentRequest request = build_payment_request(c.method, c.installments, c.amount, c.reference);
    EXPECT_EQ(request.type, c.type);
    EXPECT_EQ(request.installment_type, c.installment_type);
    EXPECT_EQ(request.installments, c.sent_installments);
    // Expected buffers are the text followed by zeros up to the full 33 and 11 bytes, so any stray
    // byte after the text fails. A 10-byte reference in 11 bytes always leaves a trailing NUL.
    std::string amount(33, '\0'), reference(11, '\0');
    std::memcpy(amount.data(), c.amount_text.data(), c.amount_text.size());
    std::memcpy(reference.data(), c.reference_text.data(), c.reference_text.size());
    EXPECT_EQ(buffer_text(request.amount.data(), 33), amount);  // zero-filled after the text
    EXPECT_EQ(buffer_text(request.user_reference.data(), 11), reference);
  }
}

// decode_sdk_text stops at the first NUL and maps each byte as Latin-1 to UTF-8, so 0xC7 becomes
// C3 87. It then trims white space from both ends. A field with no NUL at all is read whole, and a
// field of only NULs gives "".
TEST(SdkText, DecodesLatin1UpToTheFirstNulAndTrims) {
  struct Case {
    std::string field;
    std::string text;
  };
  const Case cases[] = {
      {std::string("  APROVADO \t\0\0", 15), "APROVADO"},
      {std::string("TRANSA\xC7\xC3O\0", 9), "TRANSA\xC3\x87\xC3\x83O"},
      {std::string("ABC\0DEF", 7), "ABC"},
      {"NO NUL AT ALL", "NO NUL AT ALL"},
      {std::string("\xA0X\x85", 3), "X"},  // no-break space and NEL are white space too
      {std::string("\0\0\0", 3), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_sdk_text(c.field), c.text);
}

// A code found in the message table gets its translated text. Any other code, positive ones
// included, gets a generic text that names the number in the chosen language.
TEST(SdkErrorMessage, AKnownCodeHasItsTextAnyOtherShowsTheCode) {
  struct Case {
    int code;
    const char* pt;
    const char* en;
  };
  const Case cases[] = {
      {-1004, "Transação negada.", "Transaction declined."},           // in the table
      {-1234, "Erro do PlugPag (-1234).", "PlugPag error (-1234)."},  // not in it
      {7, "Erro do PlugPag (7).", "PlugPag error (7)."},              // not even negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(sdk_error_message(c.code, core::Language::Portuguese), c.pt);
    EXPECT_EQ(sdk_error_message(c.code, core::Language::English), c.en);
  }
  // Without a language: the shell's, which this suite fixes to English.
  EXPECT_EQ(sdk_error_message(-1004), "Transaction declined.");
}

// Sets only message, transaction code and NSU; the remaining members keep their defaults, which
// show as empty strings in the approved dump below.
TransactionResult sale(std::string message, std::string code, std::string nsu) {
  TransactionResult result;
  result.message = std::move(message);
  result.transaction_code = std::move(code);
  result.host_nsu = std::move(nsu);
  return result;
}

// Judging by these cases, -1004 is denied, with the SDK's message when non-empty and the table
// text otherwise. -1005 with a transaction code and NSU counts as approved. Every other non-zero
// code fails: its text is the table or generic text followed by the SDK's message when there is
// one, as in "(timeout). TEMPO ESGOTADO".
TEST(PaymentOutcome, ClassifiesInOrder) {
  struct Case {
    int code;
    TransactionResult result;
    std::string json;
  };
  const Case cases[] = {
      {-1004, sale("", "T1", "N1"),
       R"({"outcome":"denied","code":-1004,"message":"Transaction declined."})"},
      {-1004, sale("SALDO INSUFICIENTE", "", ""),
       R"({"outcome":"denied","code":-1004,"message":"SALDO INSUFICIENTE"})"},
      {-1005, sale("FALHA", "T1", "N1"), ""},  // approved: code and NSU reported
      {-1019, sale("TEMPO ESGOTADO", "T1", "N1"),
       R"({"outcome":"failed","code":-1019,"message":"Communication with the card terminal failed (timeout). TEMPO ESGOTADO"})"},
      {-1018, sale("", "T1", "N1"),
       R"({"outcome":"failed","code":-1018,"message":"No transaction data."})"},
      {-1003, sale("", "T1", "N1"),
       R"({"outcome":"failed","code":-1003,"message":"Card terminal not ready — check that it's on and paired."})"},
      {-1, sale("X", "T1", ""), R"({"outcome":"failed","code":-1,"message":"PlugPag error (-1). X"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const base::Json json = classify_payment(c.code, c.result).to_json();
    // An empty expected text marks an approval; only its outcome is checked, not the full dump.
    if (c.json.empty()) {
      EXPECT_EQ(json["outcome"], "approved");
    } else {
      EXPECT_EQ(json.dump(), c.json);
    }
  }

  // Code 0 approves even without a transaction code; the result keeps its
  // ten members in order.
  const base::Json approved = classify_payment(0, sale("OK", "", "")).to_json();
  EXPECT_EQ(approved.dump(),
            R"({"outcome":"approved","result":{"message":"OK","transaction_code":"","date":"",)"
            R"("time":"","host_nsu":"","card_brand":"","bin":"","holder":"","user_reference":"",)"
            R"("terminal_serial_number":""}})");
}

// payment_log_line writes the timestamp, the code, the full reference rather than the 10-byte cut
// sent to the SDK, the amount, and the result's fields. These go as space-separated key=value
// pairs, with the message last.
TEST(PaymentLog, LineCarriesTheUncutReference) {
  TransactionResult result = sale("NEGADA", "T9", "N9");
  result.date = "13/12/2026";
  result.time = "10:11:12";
  result.card_brand = "VISA";
  EXPECT_EQ(payment_log_line(1765620000, -1005, "ABCDEFGHIJKL", -5, result),
            "1765620000 code=-1005 ref=ABCDEFGHIJKL amount=-5 transaction_code=T9 host_nsu=N9 "
            "date=13/12/2026 time=10:11:12 brand=VISA message=NEGADA");
}

}  // namespace
}  // namespace terminal
