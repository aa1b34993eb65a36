#include "core/texts.hpp"

#include <gtest/gtest.h>

namespace {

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

TEST(Language, ComputedOnceAndUsedByTr) {
  core::Language first = core::shell_language();
  EXPECT_EQ(core::shell_language(), first);
  core::Text text{"Abrir", "Open"};
  EXPECT_EQ(core::tr(text), first == core::Language::Portuguese ? "Abrir" : "Open");
}

}  // namespace
