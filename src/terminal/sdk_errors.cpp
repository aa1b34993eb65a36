#include <string>

#include "terminal/sdk_connection.hpp"
#include "terminal/terminal_texts.hpp"

namespace terminal {

std::string sdk_error_message(int code, core::Language language) {
  const auto text = [language](const core::Text& pair) {
    return texts::in_language(pair, language);
  };
  switch (code) {
    case -1003: return text(texts::kNotReady);
    case -1004: return text(texts::kDeclined);
    case -1010: return text(texts::kNoBtSerial);
    case -1018: return text(texts::kNoTransactionData);
    case -1019: return text(texts::kTimeout);
    default: return text(texts::kGenericError) + " (" + std::to_string(code) + ").";
  }
}

std::string sdk_error_message(int code) { return sdk_error_message(code, core::shell_language()); }

std::string missing_function_message(const char* name, const std::string& loader_text) {
  return std::string(texts::kMissingFunction) + name + texts::kMissingFunctionTail + loader_text;
}

}  // namespace terminal
