#include "platform/browser.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/process_guard.hpp"

namespace platform {
namespace {

// The command for the address: words of $BROWSER's first entry, or xdg-open.
std::vector<std::string> browser_command(const std::string& address) {
  std::vector<std::string> words;
  const char* env = std::getenv("BROWSER");
  std::string_view entry = env ? env : "";
  entry = entry.substr(0, entry.find(':'));
  std::size_t i = 0;
  while (i < entry.size()) {
    while (i < entry.size() && (entry[i] == ' ' || entry[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < entry.size() && entry[i] != ' ' && entry[i] != '\t') ++i;
    if (i > start) words.emplace_back(entry.substr(start, i - start));
  }
  if (words.empty()) words.emplace_back("xdg-open");
  bool placed = false;
  for (auto& word : words) {
    if (auto at = word.find("%s"); at != std::string::npos && &word != &words.front()) {
      word.replace(at, 2, address);
      placed = true;
    }
  }
  if (!placed) words.push_back(address);
  return words;
}

std::string error_text(int code) { return std::system_category().message(code); }

bool write_all(int fd, const void* data, std::size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

base::Status open_in_browser(const std::string& address) {
  std::vector<std::string> words = browser_command(address);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The browser's environment is ours without the secrets.
  std::vector<std::string> variables = child_environment();
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // A close-on-exec pipe tells whether exec worked: it closes silently on
  // success and carries errno on failure.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return base::fail(error_text(errno));

  // Fork twice: the browser is adopted by init, so nobody has to reap it and
  // we never wait for it to end.
  pid_t child = ::fork();
  if (child < 0) {
    int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    return base::fail(error_text(code));
  }
  if (child == 0) {
    ::close(report[0]);
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::setsid();
#ifdef CLOSE_RANGE_CLOEXEC
      // The browser inherits none of our files or sockets.
      ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
      ::execvpe(argv[0], argv.data(), envp.data());
      int code = errno;
      write_all(report[1], &code, sizeof code);
      ::_exit(127);
    }
    if (grandchild < 0) {
      int code = errno;
      write_all(report[1], &code, sizeof code);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int code = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof code)) return base::fail(error_text(code));
  return {};
}

}  // namespace platform
