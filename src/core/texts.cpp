/*
 * Chooses the shell's language: a first preferred name beginning "pt", in any case, gives
 * Portuguese, and anything else, or no name, gives English.
 */
#include "core/texts.hpp"

#include <cctype>

#include "platform/ui_languages.hpp"

namespace core {

Language language_from_name(const std::string* first_preferred) {
  if (!first_preferred || first_preferred->size() < 2) return Language::English;
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  bool pt = lower((*first_preferred)[0]) == 'p' && lower((*first_preferred)[1]) == 't';
  return pt ? Language::Portuguese : Language::English;
}

Language shell_language() {
  // A function-local static: the platform list is read on the first call only, so later preference
  // changes are not seen.
  static const Language language = [] {
    std::vector<std::string> names = platform::preferred_ui_languages();
    return language_from_name(names.empty() ? nullptr : &names.front());
  }();
  return language;
}

}  // namespace core
