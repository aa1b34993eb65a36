#include <string>

#include "terminal/sdk_connection.hpp"
#include "terminal/terminal_texts.hpp"

namespace terminal {

std::string sdk_error_message(int code) {
  switch (code) {
    case -1003: return core::tr(texts::kNotReady);
    case -1004: return core::tr(texts::kDeclined);
    case -1010: return core::tr(texts::kNoBtSerial);
    case -1018: return core::tr(texts::kNoTransactionData);
    case -1019: return core::tr(texts::kTimeout);
    default: return core::tr(texts::kGenericError) + " (" + std::to_string(code) + ").";
  }
}

std::string missing_function_message(const char* name, const std::string& loader_text) {
  return std::string(texts::kMissingFunction) + name + texts::kMissingFunctionTail + loader_text;
}

}  // namespace terminal
