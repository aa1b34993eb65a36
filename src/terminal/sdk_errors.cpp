/*
 * Turns a nonzero SDK return code into operator text, and builds the message for a function
 * missing from the SDK.
 */
#include <string>

#include "terminal/sdk_codes.hpp"
#include "terminal/sdk_connection.hpp"
#include "terminal/terminal_texts.hpp"

namespace terminal {

std::string sdk_error_message(int code, core::Language language) {
  const auto text = [language](const core::Text& pair) {
    return texts::in_language(pair, language);
  };
  // The first entry in kNamed with this code wins.
  for (const sdk_code::Named& named : sdk_code::kNamed) {
    if (named.code == code) return text(named.text);
  }
  // Any unnamed code, for example -1, gives "PlugPag error (-1)." in English.
  return text(texts::kGenericError) + " (" + std::to_string(code) + ").";
}

std::string sdk_error_message(int code) { return sdk_error_message(code, core::shell_language()); }

std::string missing_function_message(const char* name, const std::string& loader_text) {
  // Built from Portuguese-only pieces whatever the shell's language.
  return std::string(texts::kMissingFunction) + name + texts::kMissingFunctionTail + loader_text;
}

}  // namespace terminal
