/*
 * Gives the app's folder under the XDG data home and the running executable's path from the
 * /proc/self/exe link, returning failures rather than throwing.
 */
#include "platform/paths.hpp"

#include <system_error>

#include "build_config.hpp"
#include "platform/xdg.hpp"

namespace platform {

base::Result<std::filesystem::path> data_dir() {
  auto homes = xdg_homes(process_env);
  if (!homes) return base::fail(homes.error());
  return homes->data_home / build::app_id;
}

base::Result<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::fail(ec.message());
  return path;
}

}  // namespace platform
