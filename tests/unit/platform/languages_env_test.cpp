/*
 * Table tests for choosing the UI language and the XDG data and config homes from an environment.
 * Each case's environment is a std::map read through the EnvLookup built by `lookup`, so the
 * process environment is never touched.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/ui_languages.hpp"
#include "platform/xdg.hpp"

namespace {

using Env = std::map<std::string, std::string>;

platform::EnvLookup lookup(const Env& env) {
  // The lambda holds `env` by reference and must not outlive the map; each use here ends within
  // its loop iteration.
  return [&env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

TEST(UiLanguages, FirstLanguageFromTheLocaleEnvironment) {
  struct Case {
    const char* name;
    Env env;
    std::optional<std::string> expected;
  };
  // Precedence is LANGUAGE (its first colon-separated entry), then LC_ALL, LC_MESSAGES and LANG,
  // with empty values skipped. For example, ":en" has an empty first entry, so the answer falls
  // through to LC_ALL's "pt_PT". Case is kept as given ("PT_br").
  const Case cases[] = {
      {"nothing set", {}, std::nullopt},
      {"all empty", {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}}, std::nullopt},
      {"LANG only", {{"LANG", "pt_BR.UTF-8"}}, "pt_BR.UTF-8"},
      {"LANGUAGE first entry wins", {{"LANGUAGE", "en_US:pt_BR"}, {"LANG", "pt_BR.UTF-8"}}, "en_US"},
      {"LANGUAGE single entry", {{"LANGUAGE", "PT_br"}, {"LC_ALL", "en_US"}}, "PT_br"},
      {"LANGUAGE empty first entry", {{"LANGUAGE", ":en"}, {"LC_ALL", "pt_PT"}}, "pt_PT"},
      {"LC_ALL before LC_MESSAGES", {{"LC_ALL", "en_GB"}, {"LC_MESSAGES", "pt_BR"}}, "en_GB"},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "pt_BR"}, {"LANG", "en_US"}}, "pt_BR"},
      {"empty LC_ALL skipped", {{"LC_ALL", ""}, {"LANG", "C.UTF-8"}}, "C.UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::first_language_from_env(lookup(c.env)), c.expected);
  }
}

TEST(XdgHomes, DefaultsAndOverrides) {
  struct Case {
    const char* name;
    Env env;
    const char* data;    // nullptr: failure
    const char* config;
  };
  // XDG values that are empty or relative are ignored in favour of the HOME defaults. Without
  // HOME, the result is given only when both XDG variables are set.
  const Case cases[] = {
      {"home only", {{"HOME", "/home/op"}}, "/home/op/.local/share", "/home/op/.config"},
      {"both set", {{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}}, "/d", "/c"},
      {"relative ignored", {{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}}, "/h/.local/share", "/h/.config"},
      {"empty ignored", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}}, "/h/.local/share", "/h/.config"},
      {"no home, both set", {{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}}, "/d", "/c"},
      {"no home at all", {{"XDG_DATA_HOME", "/d"}}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto homes = platform::xdg_homes(lookup(c.env));
    // A null `data` marks a case where the whole lookup must fail.
    ASSERT_EQ(homes.has_value(), c.data != nullptr);
    if (!homes) continue;
    EXPECT_EQ(homes->data_home, c.data);
    EXPECT_EQ(homes->config_home, c.config);
  }
}

}  // namespace
