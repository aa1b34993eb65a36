#include "core/texts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The shell's language is fixed once per process, at its first use, from the
// user's preferred languages (LANGUAGE first). This suite asks for Portuguese
// before any test runs, whatever the machine's own setting.
const bool kPortugueseShell = [] { return ::setenv("LANGUAGE", "pt_BR", 1) == 0; }();

TEST(Language, PortugueseWhenTheFirstNameBeginsWithPt) {
  struct Case {
    const char* name;  // nullptr: the list was empty or unreadable
    core::Language expected;
  };
  const Case cases[] = {
      {"pt-BR", core::Language::Portuguese}, {"PT_br", core::Language::Portuguese},
      {"pt", core::Language::Portuguese},    {"pt_PT.UTF-8", core::Language::Portuguese},
      {"Pt", core::Language::Portuguese},    {"en-US", core::Language::English},
      {"es-ES", core::Language::English},    {"p", core::Language::English},
      {"", core::Language::English},         {"C", core::Language::English},
      {" pt", core::Language::English},      {nullptr, core::Language::English},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(none)");
    std::string name = c.name ? c.name : "";
    EXPECT_EQ(core::language_from_name(c.name ? &name : nullptr), c.expected);
  }
}

TEST(Language, TheUsersLanguagePicksTheText) {
  ASSERT_TRUE(kPortugueseShell);
  EXPECT_EQ(core::shell_language(), core::Language::Portuguese);
  EXPECT_EQ(core::tr(core::Text{"Abrir", "Open"}), "Abrir");
}

}  // namespace
