#include "platform/paths.hpp"

#include <system_error>

namespace platform {

std::filesystem::path sdk_dir_for(const base::Result<std::filesystem::path>& executable) {
  if (!executable || executable->empty()) return {};
  std::filesystem::path folder = executable->parent_path();
  std::filesystem::path plugpag = folder / "plugpag";
  std::error_code ec;
  // symlink_status: an entry counts even when it is a dangling link.
  if (std::filesystem::exists(std::filesystem::symlink_status(plugpag, ec))) return plugpag;
  return folder;
}

}  // namespace platform
