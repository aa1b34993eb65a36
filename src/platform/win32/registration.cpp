/*
 * Registers the program in the current user's part of the registry: a URL scheme whose links open
 * the executable, and a startup entry in Run. The startup entry's on/off state also follows Task
 * Manager's StartupApproved switch. Every key is written under HKEY_CURRENT_USER, below
 * UserRoots::registry_base when that is not empty, so tests can aim the writes at a separate key.
 */
#include "platform/registration.hpp"

#include <windows.h>

#include <string>
#include <vector>

#include "build_config.hpp"
#include "platform/win32/wide.hpp"

namespace platform {
namespace {

constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApproved =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// With an empty base the key stays relative to HKEY_CURRENT_USER itself; otherwise it becomes
// "<base>\<key>".
std::wstring under(const UserRoots& roots, const std::wstring& key) {
  if (roots.registry_base.empty()) return key;
  return win32::to_wide(roots.registry_base) + L"\\" + key;
}

// Closes the registry key it holds, if any, when it goes out of scope.
class Key {
 public:
  ~Key() {
    if (handle_) RegCloseKey(handle_);
  }
  HKEY* out() { return &handle_; }
  HKEY get() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};

base::Status check(LSTATUS status) {
  if (status != ERROR_SUCCESS) return base::fail(win32::error_text(static_cast<DWORD>(status)));
  return {};
}

// Creates the key when it is absent and writes a REG_SZ value; a null name sets the key's default
// value. The size counts the terminating NUL.
base::Status set_string(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
  Key key;
  if (auto s = check(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, key.out(), nullptr));
      !s) {
    return s;
  }
  return check(RegSetValueExW(key.get(), name, 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

// The quotes keep a path with spaces together as one program name on the command line.
std::wstring quoted(const std::filesystem::path& executable) {
  return L"\"" + executable.wstring() + L"\"";
}

std::wstring value_name() { return win32::to_wide(build::product_name); }

}  // namespace

// The default roots are the user's own registry, with no base path.
base::Result<UserRoots> user_roots() { return UserRoots{}; }

base::Status register_url_scheme(const UserRoots& roots, const std::filesystem::path& executable) {
  std::wstring scheme =
      under(roots, L"Software\\Classes\\" + win32::to_wide(build::url_scheme));
  std::wstring description = L"URL:" + win32::to_wide(build::product_name);
  if (auto s = set_string(scheme, nullptr, description); !s) return s;
  if (auto s = set_string(scheme, L"URL Protocol", L""); !s) return s;
  if (auto s = set_string(scheme + L"\\DefaultIcon", nullptr, quoted(executable) + L",0"); !s) {
    return s;
  }
  // "%1" passes the clicked URL to the executable as its single argument.
  return set_string(scheme + L"\\shell\\open\\command", nullptr,
                    quoted(executable) + L" \"%1\"");
}

base::Result<bool> autostart_enabled(const UserRoots& roots) {
  std::wstring name = value_name();
  {
    // Closed at the end of this block, before the approval key is opened.
    Key run;
    LSTATUS s = RegOpenKeyExW(HKEY_CURRENT_USER, under(roots, kRun).c_str(), 0, KEY_QUERY_VALUE,
                              run.out());
    // No Run key, or no value under the product name, means autostart is off.
    if (s == ERROR_FILE_NOT_FOUND) return false;
    if (auto ok = check(s); !ok) return base::fail(ok.error());
    s = RegQueryValueExW(run.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_FILE_NOT_FOUND) return false;
    if (auto ok = check(s); !ok) return base::fail(ok.error());
  }
  // Task Manager's switch: the first byte of the approval value, odd means off.
  Key approved;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, under(roots, kApproved).c_str(), 0, KEY_QUERY_VALUE,
                    approved.out()) != ERROR_SUCCESS) {
    // With no approval entry, or an empty one, the Run value alone decides, so autostart is on.
    return true;
  }
  // 64 bytes leave room for the value. A longer value makes the query fail, and that also counts
  // as on.
  std::vector<BYTE> data(64);
  DWORD size = static_cast<DWORD>(data.size());
  DWORD type = 0;
  if (RegQueryValueExW(approved.get(), name.c_str(), nullptr, &type, data.data(), &size) !=
          ERROR_SUCCESS ||
      size == 0) {
    return true;
  }
  return (data[0] & 1) == 0;
}

base::Status enable_autostart(const UserRoots& roots, const std::filesystem::path& executable) {
  std::wstring name = value_name();
  if (auto s = set_string(under(roots, kRun), name.c_str(), quoted(executable)); !s) return s;
  // Clear a switch-off left by Task Manager: 02 followed by zeros means on.
  Key approved;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, under(roots, kApproved).c_str(), 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, approved.out()) != ERROR_SUCCESS) {
    // With no approval key, or no value for this program, there is no switch-off to clear.
    return {};
  }
  if (RegQueryValueExW(approved.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) !=
      ERROR_SUCCESS) {
    return {};
  }
  BYTE on[12] = {0x02};
  return check(RegSetValueExW(approved.get(), name.c_str(), 0, REG_BINARY, on, sizeof(on)));
}

}  // namespace platform
