/*
 * Picks the first preferred interface language from any environment lookup; process_env supplies
 * the real environment, and tests can pass fixed values.
 */
#include "platform/ui_languages.hpp"

#include <cstdlib>

namespace platform {

std::optional<std::string> first_language_from_env(const EnvLookup& env) {
  if (auto language = env("LANGUAGE"); language && !language->empty()) {
    // "pt_BR:en" gives "pt_BR"; a leading ':' leaves this empty, so the locale variables decide.
    std::string first = language->substr(0, language->find(':'));
    if (!first.empty()) return first;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = env(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace platform
