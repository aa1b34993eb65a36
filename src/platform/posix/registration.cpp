/*
 * Writes the freedesktop files that register this program on Linux: a hidden .desktop entry for
 * the URL scheme, a default-handler line in mimeapps.list, and an autostart entry. Each write
 * creates missing folders first and then replaces the whole file through replace_file.
 * mimeapps.list is read, changed in one key of the Default Applications group and written back, so
 * other associations survive.
 */
#include "platform/registration.hpp"

#include <system_error>

#include "build_config.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/file_write.hpp"
#include "platform/xdg.hpp"

namespace platform {
namespace {

constexpr const char* kDefaults = "Default Applications";
constexpr const char* kEntry = "Desktop Entry";

std::string desktop_file_name() { return std::string(build::app_id) + ".desktop"; }
std::string scheme_mime_type() { return std::string("x-scheme-handler/") + build::url_scheme; }

base::Status make_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::fail(ec.message());
  return {};
}

base::Status write_in(const std::filesystem::path& folder, const std::string& name,
                      const std::string& text) {
  if (auto made = make_folder(folder); !made) return made;
  return replace_file(folder / name, text);
}

std::filesystem::path autostart_file(const UserRoots& roots) {
  return roots.config_home / "autostart" / desktop_file_name();
}

}  // namespace

base::Result<UserRoots> user_roots() {
  auto homes = xdg_homes(process_env);
  if (!homes) return base::fail(homes.error());
  // registry_base is left empty, since it only matters on Windows.
  return UserRoots{homes->data_home, homes->config_home, {}};
}

base::Status register_url_scheme(const UserRoots& roots, const std::filesystem::path& executable) {
  auto exec = desktop::quote_exec_argument(executable.string());
  if (!exec) return base::fail(exec.error());
  std::string entry = std::string("[Desktop Entry]\n") +
                      "Type=Application\n"
                      "Name=" + build::product_name + "\n"
                      "Exec=" + *exec + " %u\n"
                      "Terminal=false\n"
                      "NoDisplay=true\n"
                      "MimeType=" + scheme_mime_type() + ";\n";
  // The entry is written before the list, so a failure here leaves mimeapps.list untouched.
  if (auto written = write_in(roots.data_home / "applications", desktop_file_name(), entry);
      !written) {
    return written;
  }

  // Make it the default handler, keeping every other association.
  std::filesystem::path list = roots.config_home / "mimeapps.list";
  auto current = desktop::read_text(list);
  // A read error stops the work. A missing list counts as empty text, and a new file is then
  // written.
  if (!current) return base::fail(current.error());
  std::string text = desktop::set_value(current->value_or(""), kDefaults, scheme_mime_type(),
                                        desktop_file_name());
  // A list kept as a link (a dotfiles folder) is updated where it lives.
  std::error_code ec;
  if (std::filesystem::is_symlink(list, ec)) {
    // Resolves the link chain so that replace_file rewrites the real file instead of putting a
    // regular file where the link was.
    auto target = std::filesystem::weakly_canonical(list, ec);
    if (ec) return base::fail(ec.message());
    return replace_file(target, text);
  }
  return write_in(roots.config_home, "mimeapps.list", text);
}

base::Result<bool> autostart_enabled(const UserRoots& roots) {
  auto text = desktop::read_text(autostart_file(roots));
  if (!text) return base::fail(text.error());
  // No autostart file means autostart is off.
  if (!*text) return false;
  // Hidden=true and X-GNOME-Autostart-enabled=false are the switch-offs a desktop writes into the
  // entry.
  if (desktop::find_value(**text, kEntry, "Hidden") == "true") return false;
  if (desktop::find_value(**text, kEntry, "X-GNOME-Autostart-enabled") == "false") return false;
  return true;
}

base::Status enable_autostart(const UserRoots& roots, const std::filesystem::path& executable) {
  auto exec = desktop::quote_exec_argument(executable.string());
  if (!exec) return base::fail(exec.error());
  std::string entry = std::string("[Desktop Entry]\n") +
                      "Type=Application\n"
                      "Name=" + build::product_name + "\n"
                      "Exec=" + *exec + "\n"
                      "Terminal=false\n"
                      "X-GNOME-Autostart-enabled=true\n";
  // The whole file is replaced with text that has no Hidden key, which clears any earlier
  // switch-off.
  return write_in(roots.config_home / "autostart", desktop_file_name(), entry);
}

}  // namespace platform
