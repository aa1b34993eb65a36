#pragma once
// Per-user registrations made at every start: the URL scheme (so that
// opening a tarvo-billing address starts this executable with the address as
// its only argument) and the start at logon.
//
//   Windows  HKCU\Software\Classes\<scheme>            URL protocol, icon, open command
//            HKCU\...\CurrentVersion\Run\<product>      "<exe>"
//            ...\Explorer\StartupApproved\Run\<product> first byte odd = switched off
//   Linux    $XDG_DATA_HOME/applications/<app id>.desktop   x-scheme-handler/<scheme>
//            $XDG_CONFIG_HOME/mimeapps.list                  default handler
//            $XDG_CONFIG_HOME/autostart/<app id>.desktop     start at logon
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace platform {

// Where the registrations go, so tests can use scratch places.
struct UserRoots {
  std::filesystem::path data_home;    // Linux: the XDG data home
  std::filesystem::path config_home;  // Linux: the XDG config home
  std::string registry_base;          // Windows: key under HKCU standing for HKCU ("" = HKCU)
};

// The current user's real roots.
base::Result<UserRoots> user_roots();

base::Status register_url_scheme(const UserRoots& roots, const std::filesystem::path& executable);

// Whether the program starts at logon: an entry exists and the desktop has
// not switched it off.
base::Result<bool> autostart_enabled(const UserRoots& roots);
// Writes the entry (the executable, no arguments) and clears a switch-off.
base::Status enable_autostart(const UserRoots& roots, const std::filesystem::path& executable);

}  // namespace platform
