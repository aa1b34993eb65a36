#pragma once
// The XDG base folders of the current user (Linux and other POSIX desktops).
#include <filesystem>

#include "base/result.hpp"
#include "platform/ui_languages.hpp"

namespace platform {

struct XdgHomes {
  std::filesystem::path data_home;    // $XDG_DATA_HOME or ~/.local/share
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME or ~/.config
};

// Relative or empty XDG values are ignored, as the base-directory rules say.
// Fails when neither they nor a home folder are known.
base::Result<XdgHomes> xdg_homes(const EnvLookup& env);

}  // namespace platform
