/*
 * Takes the UI language from the environment only, giving one entry or none.
 */
#include "platform/ui_languages.hpp"

namespace platform {

std::vector<std::string> preferred_ui_languages() {
  if (auto first = first_language_from_env(process_env)) return {*first};
  return {};
}

}  // namespace platform
