// The shell's language flag from the user's preferred Windows UI languages.
// Run once with LANG=pt_BR.UTF-8 and once with LANG=en_US.UTF-8 (locales
// generated for the test); TARVO_TEST_EXPECT_LANGUAGE names the language Wine
// should then report first.
#include <gtest/gtest.h>

#include <string>

#include "core/texts.hpp"
#include "platform/ui_languages.hpp"
#include "terminal/port_discovery.hpp"
#include "terminal/sdk_connection.hpp"
#include "win_test_support.hpp"

namespace {

using namespace wintest;

struct Expected {
  const char* language;  // first preferred UI language
  core::Language flag;
  const char* declined;
  const char* serial_port_label;
  const char* could_not_load;
};

const Expected kExpected[] = {
    {"pt-BR", core::Language::Portuguese, "Transação negada.", "COM44 · porta serial",
     "Não foi possível carregar "},
    {"en-US", core::Language::English, "Transaction declined.", "COM44 · serial port",
     "Couldn't load "},
};

TEST(LanguageFlag, FollowsTheFirstPreferredUiLanguage) {
  const std::string wanted = required_env("TARVO_TEST_EXPECT_LANGUAGE");
  const Expected* expected = nullptr;
  for (const Expected& e : kExpected) {
    if (wanted == e.language) expected = &e;
  }
  ASSERT_NE(expected, nullptr) << "unknown expectation " << wanted;

  const auto languages = platform::preferred_ui_languages();
  ASSERT_FALSE(languages.empty());
  EXPECT_EQ(languages.front(), expected->language);
  EXPECT_EQ(core::shell_language(), expected->flag);

  // Texts of the shell follow the flag.
  EXPECT_EQ(terminal::sdk_error_message(-1004), expected->declined);
  EXPECT_EQ(terminal::describe_port(platform::PortSource{"HKLM"}, "COM44").label,
            expected->serial_port_label);
  TempDir empty(L"tarvo-lang");
  auto loaded = terminal::load_sdk(empty.path());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().rfind(expected->could_not_load, 0), 0u) << loaded.error();
}

}  // namespace
