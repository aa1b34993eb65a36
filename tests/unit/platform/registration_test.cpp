/*
 * Tests registering the application as handler of its URL scheme and as an autostart entry, under
 * per-user XDG roots kept inside a temporary home. register_url_scheme writes a desktop entry
 * under data_home/applications and sets the scheme's default in config_home/mimeapps.list.
 * Autostart entries live under config_home/autostart. The desktop-entry helpers for quoting the
 * Exec argument and setting one key are tested on strings alone.
 */
#include "platform/registration.hpp"

#include <gtest/gtest.h>

#include "build_config.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

class Registration : public ::testing::Test {
 protected:
  // Member order matters: home_ is declared before roots_, so the temporary folder exists when the
  // roots are built from it. The third root is left empty.
  Registration() : roots_{home_.path() / "data", home_.path() / "config", {}} {}
  // The file name is the app id plus ".desktop", relative so it can be joined to either root.
  fs::path desktop_file() const { return std::string(build::app_id) + ".desktop"; }

  TempDir home_;
  platform::UserRoots roots_;
  // The space in the path forces Exec to quote it.
  fs::path exe_ = "/opt/Tarvo POS/tarvo-pos";
};

TEST_F(Registration, SchemeHandlerEntryAndDefault) {
  // Other groups and lines must survive; only the scheme's existing default (old.desktop) is
  // replaced.
  write_file(roots_.config_home / "mimeapps.list",
             "[Added Associations]\ntext/html=firefox.desktop;\n\n"
             "[Default Applications]\nx-scheme-handler/http=firefox.desktop\n"
             "x-scheme-handler/tarvo-billing=old.desktop\n");
  ASSERT_TRUE(platform::register_url_scheme(roots_, exe_));

  EXPECT_EQ(read_file(roots_.data_home / "applications" / desktop_file()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tarvo Billing POS\n"
            "Exec=\"/opt/Tarvo POS/tarvo-pos\" %u\n"
            "Terminal=false\n"
            "NoDisplay=true\n"
            "MimeType=x-scheme-handler/tarvo-billing;\n");
  EXPECT_EQ(read_file(roots_.config_home / "mimeapps.list"),
            "[Added Associations]\ntext/html=firefox.desktop;\n\n"
            "[Default Applications]\nx-scheme-handler/http=firefox.desktop\n"
            "x-scheme-handler/tarvo-billing=" + desktop_file().string() + "\n");
}

TEST_F(Registration, SchemeDefaultCreatedWhenNoListExists) {
  ASSERT_TRUE(platform::register_url_scheme(roots_, exe_));
  // A second run must leave the list unchanged, not add a second line.
  ASSERT_TRUE(platform::register_url_scheme(roots_, exe_));  // every start: idempotent
  EXPECT_EQ(read_file(roots_.config_home / "mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/tarvo-billing=" +
                desktop_file().string() + "\n");
}

TEST_F(Registration, LinkedMimeappsListIsUpdatedWhereItLives) {
  write_file(home_.path() / "dotfiles" / "mimeapps.list", "[Default Applications]\na/b=c.desktop\n");
  fs::create_directories(roots_.config_home);
  // The list is a link: the write must reach the linked file and leave the link in place.
  fs::create_symlink(home_.path() / "dotfiles" / "mimeapps.list", roots_.config_home / "mimeapps.list");
  ASSERT_TRUE(platform::register_url_scheme(roots_, exe_));
  EXPECT_TRUE(fs::is_symlink(roots_.config_home / "mimeapps.list"));
  EXPECT_EQ(read_file(home_.path() / "dotfiles" / "mimeapps.list"),
            "[Default Applications]\na/b=c.desktop\nx-scheme-handler/tarvo-billing=" +
                desktop_file().string() + "\n");
}

TEST_F(Registration, FailureIsReported) {
  write_file(home_.path() / "file", "x");
  // Both roots lie under a regular file, so creating folders fails with ENOTDIR, reported as the
  // system's message text.
  platform::UserRoots blocked{home_.path() / "file" / "data", home_.path() / "file" / "config", {}};
  auto status = platform::register_url_scheme(blocked, exe_);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), std::error_code(ENOTDIR, std::system_category()).message());
}

TEST_F(Registration, AutostartEnabledAfterEnable) {
  EXPECT_EQ(platform::autostart_enabled(roots_), false);
  ASSERT_TRUE(platform::enable_autostart(roots_, exe_));
  EXPECT_EQ(platform::autostart_enabled(roots_), true);
  std::string entry = read_file(roots_.config_home / "autostart" / desktop_file());
  EXPECT_NE(entry.find("Exec=\"/opt/Tarvo POS/tarvo-pos\"\n"), std::string::npos) << entry;
}

TEST_F(Registration, SwitchedOffAutostartEntriesAreDisabled) {
  struct Case {
    const char* name;
    const char* entry;
    bool enabled;
  };
  // Hidden=true or X-GNOME-Autostart-enabled=false switches an entry off, and spaces around '='
  // are accepted. Only keys in the [Desktop Entry] group count.
  const Case cases[] = {
      {"plain", "[Desktop Entry]\nType=Application\nExec=x\n", true},
      {"Hidden", "[Desktop Entry]\nExec=x\nHidden=true\n", false},
      {"Hidden false", "[Desktop Entry]\nExec=x\nHidden=false\n", true},
      {"GNOME switch off", "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
      {"spaces around =", "[Desktop Entry]\nHidden = true\n", false},
      {"other group only", "[Desktop Action x]\nHidden=true\n[Desktop Entry]\nExec=x\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(roots_.config_home / "autostart" / desktop_file(), c.entry);
    EXPECT_EQ(platform::autostart_enabled(roots_), c.enabled);
  }
  // Enabling rewrites a switched-off entry.
  ASSERT_TRUE(platform::enable_autostart(roots_, exe_));
  EXPECT_EQ(platform::autostart_enabled(roots_), true);
}

TEST(DesktopEntry, ExecArgumentQuoting) {
  struct Case {
    const char* path;
    const char* quoted;  // nullptr: refused
  };
  // A percent sign is doubled. A space or ';' makes the path quoted. '$', '"', '`' and '\' get a
  // backslash, and that backslash is doubled again in the entry text; for example, '$' becomes two
  // backslashes and '$'. Non-ASCII passes unquoted, and a newline is refused.
  const Case cases[] = {
      {"/usr/bin/tarvo-pos", "/usr/bin/tarvo-pos"},
      {"/opt/a b/x", R"("/opt/a b/x")"},
      {"/opt/100%/x", "/opt/100%%/x"},
      {"/opt/a;b/x", R"("/opt/a;b/x")"},
      {"/opt/$HOME/x", R"("/opt/\\$HOME/x")"},
      {"/opt/a\"b", R"("/opt/a\\"b")"},
      {"/opt/a`b", R"("/opt/a\\`b")"},
      {"/opt/a\\b", R"("/opt/a\\\\b")"},
      {"/opt/ção/x", "/opt/ção/x"},
      {"/opt/a\nb", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto quoted = platform::desktop::quote_exec_argument(c.path);
    ASSERT_EQ(quoted.has_value(), c.quoted != nullptr);
    if (quoted) EXPECT_EQ(*quoted, c.quoted);
  }
}

TEST(DesktopEntry, SetValueKeepsEverythingElse) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  // A missing group is appended after a blank line, with a final newline added first when absent.
  // A new key goes at the end of its group, before any blank line; in an empty group it goes right
  // after the header.
  const Case cases[] = {
      {"empty", "", "[G]\nk=v\n"},
      {"no newline at end", "[A]\nx=1", "[A]\nx=1\n\n[G]\nk=v\n"},
      {"replaced in place", "# c\n[G]\na=1\nk=old\nb=2\n", "# c\n[G]\na=1\nk=v\nb=2\n"},
      {"added at group end", "[G]\na=1\n\n[H]\nk=x\n", "[G]\na=1\nk=v\n\n[H]\nk=x\n"},
      {"key in other group untouched", "[H]\nk=x\n", "[H]\nk=x\n\n[G]\nk=v\n"},
      {"empty group", "[G]\n[H]\n", "[G]\nk=v\n[H]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::desktop::set_value(c.before, "G", "k", "v"), c.after);
  }
}

}  // namespace
