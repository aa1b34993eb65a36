// Per-user facts the shell relies on, read back from the Wine prefix: the
// roaming data folder, the URL protocol under HKCU\Software\Classes and the
// Run entry. Wine 8 does not merge HKCU\Software\Classes into HKCR, so the
// registrations are read from HKCU itself.
#include <gtest/gtest.h>

#include <string>

#include "build_config.hpp"
#include "core/settings.hpp"
#include "platform/paths.hpp"
#include "platform/registration.hpp"
#include "win_test_support.hpp"

namespace {

using namespace wintest;

const std::wstring kScheme = L"Software\\Classes\\tarvo-billing";
const std::wstring kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kApproved =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const wchar_t* const kRunValue = L"Tarvo Billing POS";
const fs::path kExe = L"C:\\Program Files\\Tarvo Billing POS\\tarvo-pos.exe";

std::wstring value_of(const std::wstring& path, const wchar_t* name) {
  std::wstring value;
  EXPECT_TRUE(read_string(HKEY_CURRENT_USER, path, name, value))
      << to_utf8(path) << " " << (name ? to_utf8(name) : "(default)");
  return value;
}

TEST(DataFolder, IsTheRoamingAppDataFolderJoinedWithTheAppId) {
  wchar_t appdata[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH), 0u);
  auto folder = platform::data_dir();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(fs::path(appdata) / "br.com.tarvo.billingpos", *folder);
  EXPECT_EQ(folder->filename().string(), build::app_id);
}

// Files in the data folder are replaced whole: the second write goes over
// the first through a temporary file that does not stay behind.
TEST(DataFolder, SettingsFileIsReplacedWhole) {
  TempDir dir(L"tarvo-data");
  write_port(dir.path(), "COM5");
  write_port(dir.path(), "COM12");
  EXPECT_EQ(core::load_settings(dir.path()).com_port, "COM12");
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(dir.path())) entries.push_back(entry.path());
  EXPECT_EQ(entries, std::vector<fs::path>{dir.path() / "settings.json"});
}

TEST(UserRegistration, UrlProtocolOpensTheExecutableWithTheAddress) {
  delete_tree(HKEY_CURRENT_USER, kScheme);
  auto roots = platform::user_roots();
  ASSERT_TRUE(roots.has_value()) << roots.error();
  for (int round = 0; round < 2; ++round) {  // a second start writes the same again
    auto registered = platform::register_url_scheme(*roots, kExe);
    ASSERT_TRUE(registered.has_value()) << registered.error();
  }
  const std::wstring quoted = L"\"" + kExe.wstring() + L"\"";
  EXPECT_EQ(value_of(kScheme, L"URL Protocol"), L"");
  EXPECT_EQ(value_of(kScheme, nullptr).rfind(L"URL:", 0), 0u);
  EXPECT_EQ(value_of(kScheme + L"\\DefaultIcon", nullptr), quoted + L",0");
  EXPECT_EQ(value_of(kScheme + L"\\shell\\open\\command", nullptr), quoted + L" \"%1\"");
  delete_tree(HKEY_CURRENT_USER, kScheme);
}

TEST(UserRegistration, RunEntryStartsTheExecutableAtLogon) {
  delete_value(HKEY_CURRENT_USER, kRun, kRunValue);
  delete_value(HKEY_CURRENT_USER, kApproved, kRunValue);
  auto roots = platform::user_roots();
  ASSERT_TRUE(roots.has_value()) << roots.error();

  auto before = platform::autostart_enabled(*roots);
  ASSERT_TRUE(before.has_value()) << before.error();
  EXPECT_FALSE(*before);

  ASSERT_TRUE(platform::enable_autostart(*roots, kExe).has_value());
  EXPECT_EQ(value_of(kRun, kRunValue), L"\"" + kExe.wstring() + L"\"");
  EXPECT_EQ(platform::autostart_enabled(*roots).value_or(false), true);

  // Switched off in Task Manager: odd first byte of the approval value.
  ScratchKeys keys;
  keys.set_binary(HKEY_CURRENT_USER, kApproved, kRunValue,
                  std::string("\x03\0\0\0\0\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(platform::autostart_enabled(*roots).value_or(true), false);
  ASSERT_TRUE(platform::enable_autostart(*roots, kExe).has_value());
  EXPECT_EQ(platform::autostart_enabled(*roots).value_or(false), true);

  delete_value(HKEY_CURRENT_USER, kRun, kRunValue);
  delete_value(HKEY_CURRENT_USER, kApproved, kRunValue);
}

}  // namespace
