// Kills a process that saves settings.json, session.json or the sale journal
// in a loop with SIGKILL at random moments, hundreds of times, and checks
// after every kill that the file is absent (before the first save) or exactly
// one complete version. The same executable plays the writer when started
// with --writer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "journal/sale_journal.hpp"
#include "session/session_file.hpp"
#include "session/session_store.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kKills = 300;
constexpr int kMaxDelayMicros = 5'000;
constexpr std::size_t kPadding = 48 * 1024;  // big enough that a write takes several calls' time

// Version n of each file: its number shows in a field, the rest is derived from it.
core::Settings settings_version(unsigned long n) {
  core::Settings s;
  s.org_id = "org-" + std::to_string(n) + "-" + std::string(kPadding, char('a' + n % 26));
  s.mode = n % 2 ? "dev" : "prod";
  s.com_port = "rfcomm" + std::to_string(n % 10);
  return s;
}

session::Session session_version(unsigned long n) {
  return {{"access_token", "access-" + std::to_string(n) + "-" + std::string(kPadding, 'x')},
          {"refresh_token", "refresh-" + std::to_string(n)},
          {"id_token", ""},
          {"session_id", std::to_string(n)}};
}

// The number a version carries in the given field ("org-17-aaa" → 17).
std::optional<unsigned long> version_in(const std::string& field) {
  const auto start = field.find_first_of("0123456789");
  if (start == std::string::npos) return std::nullopt;
  return std::stoul(field.substr(start));
}

struct Kind {
  const char* name;
  const char* file;
  std::string (*expected_text)(const std::string& found);  // "" when no version matches
};

std::string expected_settings(const std::string& found) {
  const auto dir = fs::temp_directory_path() / ("fault-check-" + std::to_string(getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "settings.json", std::ios::binary) << found; }
  const auto n = version_in(core::load_settings(dir).org_id);
  fs::remove_all(dir);
  return n ? core::settings_file_text(settings_version(*n)) : std::string();
}

std::string expected_session(const std::string& found) {
  const auto session = session::parse_session_file(found);
  if (!session || !session->contains("session_id")) return {};
  const auto n = version_in(session->at("session_id"));
  return n ? session::serialize_session(session_version(*n)) : std::string();
}

// The journal writer's sale n: charge "c-n" of amount n, approved with code
// "TX-n", then recorded. A version is a journal of such entries in the order
// they were begun, every one in one of the states the writer gives it.
journal::Entry journal_sale(unsigned long n) {
  journal::Entry e;
  e.charge_id = "c-" + std::to_string(n);
  e.org_id = "org_demo";
  e.mode = "dev";
  e.amount = static_cast<std::int64_t>(n);
  e.user_reference = "REF-" + std::to_string(n % 100000);
  e.method = "credit";
  e.note = std::string(512, char('a' + n % 26));  // larger files: longer writes
  return e;
}

std::string expected_journal(const std::string& found) {
  const auto entries = journal::parse(found);
  if (!entries) return {};
  std::int64_t previous = -1;
  for (const journal::Entry& e : *entries) {
    const journal::Entry made = journal_sale(static_cast<unsigned long>(e.amount));
    if (e.amount <= previous || e.charge_id != made.charge_id || e.note != made.note) return {};
    previous = e.amount;
    const bool coded = e.transaction_code() == "TX-" + std::to_string(e.amount);
    if (e.status == journal::Status::Asked ? !e.transaction_code().empty() : !coded) return {};
    if (e.status == journal::Status::NoSale) return {};
  }
  return journal::serialize(*entries);
}

const Kind kKinds[] = {{"settings", "settings.json", expected_settings},
                       {"session", "session.json", expected_session},
                       {"journal", journal::kFileName, expected_journal}};

// Sales begun, approved and recorded one after the other, as the money desk
// journals them, until killed.
int run_journal_writer(const fs::path& dir, int ready_fd, unsigned long first) {
  auto journal = journal::SaleJournal::open(dir);
  if (::write(ready_fd, "r", 1) != 1) return 3;
  ::close(ready_fd);
  for (unsigned long n = first;; ++n) {
    auto begun = journal->begin(journal_sale(n));
    base::Status saved = begun ? base::Status() : base::fail(begun.error());
    if (saved)
      saved = journal->update(begun->id, [n](journal::Entry& e) {
        e.status = journal::Status::Approved;
        e.result = {{"transaction_code", "TX-" + std::to_string(n)}};
      });
    if (saved)
      saved = journal->update(begun->id, [](journal::Entry& e) { e.status = journal::Status::Recorded; });
    if (!saved) {
      std::cerr << "journal write failed: " << saved.error() << "\n";
      return 4;
    }
  }
}

// The writer: tells the parent it is about to start, then saves new versions until killed.
int run_writer(const std::string& kind, const fs::path& dir, int ready_fd, unsigned long first) {
  if (kind == "journal") return run_journal_writer(dir, ready_fd, first);
  auto store = session::SessionStore::load(dir, session::AccountsConfig{"http://127.0.0.1:9", "c", ""});
  if (::write(ready_fd, "r", 1) != 1) return 3;
  ::close(ready_fd);
  for (unsigned long n = first;; ++n) {
    const base::Status saved = kind == "settings" ? core::save_settings(dir, settings_version(n))
                                                  : store->set(session_version(n));
    if (!saved) {
      std::cerr << "save failed: " << saved.error() << "\n";
      return 4;
    }
  }
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class KillDuringWrite : public ::testing::TestWithParam<Kind> {};

TEST_P(KillDuringWrite, FileIsAbsentOrOneCompleteVersion) {
  const Kind& kind = GetParam();
  const fs::path dir = fs::temp_directory_path() /
                       ("kill-during-write-" + std::string(kind.name) + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);

  const char* seed_text = std::getenv("TARVO_FAULT_SEED");
  const unsigned seed = seed_text ? unsigned(std::stoul(seed_text)) : std::random_device{}();
  std::cout << "seed " << seed << " (set TARVO_FAULT_SEED to replay)\n";
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, kMaxDelayMicros);

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  bool seen_file = false;
  for (int kill_no = 0; kill_no < kKills; ++kill_no) {
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    // The writer's end, without close-on-exec, is the only descriptor it inherits.
    const int writer_end = ::fcntl(ready[1], F_DUPFD, 100);
    ::close(ready[1]);
    ASSERT_GE(writer_end, 0);
    const std::string first = std::to_string(std::uint64_t(kill_no) * 1'000'000);
    std::string a0 = self, a1 = "--writer", a2 = kind.name, a3 = dir.string();
    std::string a4 = std::to_string(writer_end), a5 = first;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ);
    ::close(writer_end);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);

    pollfd wait_ready{ready[0], POLLIN, 0};
    const int polled = ::poll(&wait_ready, 1, 120'000);
    char byte = 0;
    const bool started = polled == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (started) std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(started) << "writer never started (kill " << kill_no << ")";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "writer ended by itself, status " << status << " (kill " << kill_no << ")";

    const fs::path file = dir / kind.file;
    const auto found = read_file(file);
    if (!found) {
      ASSERT_FALSE(seen_file) << "file vanished after kill " << kill_no;
      continue;
    }
    seen_file = true;
    const std::string expected = kind.expected_text(*found);
    ASSERT_FALSE(expected.empty()) << "unreadable file after kill " << kill_no << ", "
                                   << found->size() << " bytes";
    ASSERT_EQ(*found, expected) << "partial or mixed file after kill " << kill_no;
    if (std::string(kind.name) == "journal") {
      // Every writer read the journal its killed predecessor left.
      for (const auto& entry : fs::directory_iterator(dir))
        ASSERT_EQ(entry.path().filename().string().find(".unreadable-"), std::string::npos)
            << "a writer could not read the journal (kill " << kill_no << ")";
    }
    if (std::string(kind.name) == "session") {
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 077, 0u) << "session file readable by others";
    }
  }
  EXPECT_TRUE(seen_file) << "no save completed in " << kKills << " runs";

  // Not a failure: how many kills interrupted a save half way (its temporary file stays).
  int leftovers = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename() != kind.file) ++leftovers;
  std::cout << kKills << " kills, " << leftovers << " interrupted saves left a temporary file\n";
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, KillDuringWrite, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--writer")
    return run_writer(argv[2], argv[3], std::atoi(argv[4]), std::stoul(argv[5]));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
