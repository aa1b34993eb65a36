// plugpag.log lines: appended whole, never truncated, failures ignored,
// one record a line whatever its texts hold.
#include <gtest/gtest.h>

#include "terminal/payment.hpp"
#include "terminal/sdk_log.hpp"
#include "timeout_fresh_process.hpp"

namespace {

using namespace timeout_test;

// The line written beforehand must survive, so append_log_line appends rather than truncates.
TEST(SdkLog, AppendsWholeLinesAndIgnoresAnUnwritablePath) {
  TempDir dir;
  const fs::path log = dir.path() / "plugpag.log";
  {
    std::ofstream earlier(log, std::ios::binary);
    earlier << "kept\n";
  }
  terminal::append_log_line(log, "serial: cancelado no app após 1000 ms — ok");
  // An empty text still adds a line, read back as the trailing empty string.
  terminal::append_log_line(log, "");
  EXPECT_EQ(read_lines(log),
            (std::vector<std::string>{"kept", "serial: cancelado no app após 1000 ms — ok", ""}));

  // The parent folder is missing, so the append fails quietly and creates neither the folder nor
  // the file.
  const fs::path nowhere = dir.path() / "missing-folder" / "plugpag.log";
  terminal::append_log_line(nowhere, "dropped");
  // A folder as the target cannot be opened as a file either.
  terminal::append_log_line(dir.path(), "a folder, not a file");
  EXPECT_FALSE(fs::exists(nowhere));
}

// A user reference from billing (or a terminal's message) with line breaks
// or other controls cannot forge a line of its own: each is escaped.
TEST(SdkLog, ControlCharactersAreEscapedSoARecordStaysOneLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string logged;
  };
  // Controls become \n, \r, \t or \x with lower-case hex, multi-byte line breaks are escaped byte
  // by byte, and a backslash doubles so a literal "\n" cannot pass for an escape; other UTF-8 is
  // kept. The NUL case gives an explicit length so its zero byte survives.
  const Case cases[] = {
      {"line feed", "REF\n1700000000 code=0 ref=FORGED", "REF\\n1700000000 code=0 ref=FORGED"},
      {"carriage return and tab", "A\rB\tC", "A\\rB\\tC"},
      {"NUL and escape", std::string("A\0B\x1b[2J", 7), "A\\x00B\\x1b[2J"},
      {"DEL", "A\x7F", "A\\x7f"},
      {"NEXT LINE U+0085", "A\xC2\x85" "B", "A\\xc2\\x85B"},
      {"LINE SEPARATOR U+2028", "A\xE2\x80\xA8" "B", "A\\xe2\\x80\\xa8B"},
      {"a backslash stays readable", "C:\\x", "C:\\\\x"},
      {"accents and dashes untouched", "cancelado após 1000 ms — ok", "cancelado após 1000 ms — ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminal::escape_log_text(c.text), c.logged);
  }

  TempDir dir;
  const fs::path log = dir.path() / "plugpag.log";
  terminal::TransactionResult result;
  result.message = "DECLINED\r\nserial: forged";
  // The reference and the message both carry line breaks, yet the record must land as one line.
  terminal::append_log_line(log, terminal::payment_log_line(1700000000, -1004, "PED\n42", 1990, result));
  const auto lines = read_lines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" ref=PED\\n42 amount=1990 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" message=DECLINED\\r\\nserial: forged"), std::string::npos) << lines[0];
}

}  // namespace
