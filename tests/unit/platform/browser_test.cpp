#include "platform/browser.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// A stand-in browser that writes its arguments, one a line, into a FIFO; the
// test blocks on the FIFO until the launched program has run.
class BrowserLauncher : public ::testing::Test {
 protected:
  BrowserLauncher() {
    // mkdtemp rewrites the trailing Xs in place, so it needs the string's mutable buffer.
    std::string pattern = (fs::temp_directory_path() / "tarvo-browser-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    fifo_ = dir_ / "args";
    script_ = dir_ / "fake-browser";
    ::mkfifo(fifo_.c_str(), 0600);
    // It also reports a descriptor of ours that it should not have inherited.
    std::ofstream(script_) << "#!/bin/sh\n{ printf '%s\\n' \"$@\"; [ -e /proc/$$/fd/" << kOurFd
                           << " ] && echo inherited-fd; } > '" << fifo_.string() << "'\n";
    // The copy dup2 makes has no close-on-exec flag, so any child inherits it unless the launcher
    // closes it.
    int fd = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    ::dup2(fd, kOurFd);
    ::close(fd);
    // Owner read, write and execute only, so the script can be run.
    fs::permissions(script_, fs::perms::owner_all);
  }
  ~BrowserLauncher() override {
    ::close(kOurFd);
    if (saved_) ::setenv("BROWSER", saved_->c_str(), 1);
    else ::unsetenv("BROWSER");
    fs::remove_all(dir_);
  }

  static constexpr int kOurFd = 200;

  void set_browser(const std::string& value) { ::setenv("BROWSER", value.c_str(), 1); }

  // Opening the FIFO waits for the script to open it for writing, and the read ends when the
  // script closes it, so each call returns exactly one run's output.
  std::string received() {
    std::ifstream in(fifo_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Taken when the fixture is built, before any test changes BROWSER.
  std::optional<std::string> saved_ =
      std::getenv("BROWSER") ? std::optional<std::string>(std::getenv("BROWSER")) : std::nullopt;
  fs::path dir_, fifo_, script_;
};

TEST_F(BrowserLauncher, RunsTheFirstBrowserEntryWithTheAddressAsOneArgument) {
  // Shell syntax in the address must reach the browser untouched.
  const std::string address = "https://h/authorize?a=1&b=$(touch x);`id` 'q'\"";
  // The second entry of a colon-separated list is a missing program; the output must still be one
  // run of the first entry.
  struct Case {
    std::string browser;
    std::string args;
  } cases[] = {
      {script_.string(), address + "\n"},
      {script_.string() + ":/nonexistent/second", address + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.browser);
    set_browser(c.browser);
    ASSERT_TRUE(platform::open_in_browser(address).has_value());
    EXPECT_EQ(received(), c.args);
  }
  // The $(touch x) in the address must not have run.
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(BrowserLauncher, WordsAndPlaceholderOfTheEntry) {
  // A tab and a double space both separate words, and %s is replaced in place by the address.
  set_browser(script_.string() + " --new-window\t%s  --flag");
  ASSERT_TRUE(platform::open_in_browser("https://h/x").has_value());
  EXPECT_EQ(received(), "--new-window\nhttps://h/x\n--flag\n");
}

TEST_F(BrowserLauncher, MissingProgramIsTheSystemsText) {
  set_browser((dir_ / "no-such-browser").string());
  auto opened = platform::open_in_browser("https://h/x");
  ASSERT_FALSE(opened.has_value());
  // The error is the system's text for a missing file, not a message of the launcher's own.
  EXPECT_EQ(opened.error(), "No such file or directory");
}

}  // namespace
