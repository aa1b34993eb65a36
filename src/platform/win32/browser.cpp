/*
 * Opens an address through the shell's "open" verb, which starts the user's default handler for
 * it, and turns a refusal into error text.
 */
#include "platform/browser.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide.hpp"

namespace platform {

base::Status open_in_browser(const std::string& address) {
  std::wstring wide = win32::to_wide(address);
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; smaller values are error codes.
  if (result > 32) return {};
  DWORD code = GetLastError();
  if (code == 0) code = static_cast<DWORD>(result);  // the SE_ERR_* code stands in
  return base::fail(win32::error_text(code));
}

}  // namespace platform
