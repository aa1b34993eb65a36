#pragma once
// The shell's bilingual texts. Each module keeps its pairs in one place and
// picks them with tr(); texts are never assembled at the call site from
// loose words.
#include <string>

namespace core {

enum class Language { Portuguese, English };

// Computed once per process at first use from the user's first preferred
// user-interface language: Portuguese when it begins with "pt" (any case).
Language shell_language();

// Pure rule behind shell_language(), for tests: the first preferred language
// name, or nothing when the list was empty or could not be read.
Language language_from_name(const std::string* first_preferred);

struct Text {
  const char* pt;
  const char* en;
};

inline std::string tr(const Text& text) {
  return shell_language() == Language::Portuguese ? text.pt : text.en;
}

}  // namespace core
