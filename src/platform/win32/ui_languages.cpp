/*
 * Asks Windows for the user's preferred interface language names and returns them, in the order
 * given, as UTF-8 strings, or an empty list when either query fails or reports no characters.
 */
#include "platform/ui_languages.hpp"

#include <windows.h>

#include "platform/win32/wide.hpp"

namespace platform {

std::vector<std::string> preferred_ui_languages() {
  ULONG count = 0;
  ULONG chars = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &chars) || chars == 0) {
    return {};
  }
  std::wstring buffer(chars, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &chars)) return {};
  // A double-NUL-terminated list of names.
  std::vector<std::string> names;
  // The list ends at an empty name, so "en-US\0fr-FR\0\0" yields two names.
  for (std::size_t at = 0; at < buffer.size() && buffer[at] != L'\0';) {
    std::size_t end = buffer.find(L'\0', at);
    if (end == std::wstring::npos) end = buffer.size();
    names.push_back(win32::to_utf8(buffer.substr(at, end - at)));
    at = end + 1;
  }
  return names;
}

}  // namespace platform
