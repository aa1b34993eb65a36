/*
 * Resolves the user's XDG data and config folders through an injected environment lookup, falling
 * back to folders under HOME. It fails only when a fallback is needed and HOME is unusable.
 */
#include "platform/xdg.hpp"

namespace platform {
namespace {

std::optional<std::filesystem::path> absolute_var(const EnvLookup& env, const char* name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

base::Result<XdgHomes> xdg_homes(const EnvLookup& env) {
  auto data = absolute_var(env, "XDG_DATA_HOME");
  auto config = absolute_var(env, "XDG_CONFIG_HOME");
  auto home = absolute_var(env, "HOME");
  // HOME is needed only when one of the two XDG variables is missing or relative.
  if ((!data || !config) && !home) {
    return base::fail("the home folder is unknown (HOME is not set)");
  }
  return XdgHomes{data ? *data : *home / ".local" / "share", config ? *config : *home / ".config"};
}

}  // namespace platform
