#pragma once
// Desktop Entry and mimeapps.list files (freedesktop.org formats).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace platform::desktop {

// One Exec argument, '%' doubled: as it is when it holds no reserved
// character, else double-quoted with `"`, '`', '$' and '\' escaped and then
// the backslashes escaped again as the string value rule asks. Control
// characters cannot be represented and are refused.
base::Result<std::string> quote_exec_argument(std::string_view argument);

// The value of `key` in group `group` of an INI-style file's text.
std::optional<std::string> find_value(std::string_view text, std::string_view group,
                                      std::string_view key);

// The text with `key=value` set in `group`: an existing key is replaced in
// place, else the key is added at the end of the group, else the group is
// appended. Every other line is kept as it was.
std::string set_value(std::string_view text, std::string_view group, std::string_view key,
                      std::string_view value);

// The whole file, or nothing when it does not exist; an error when it exists
// but cannot be read.
base::Result<std::optional<std::string>> read_text(const std::filesystem::path& file);

}  // namespace platform::desktop
