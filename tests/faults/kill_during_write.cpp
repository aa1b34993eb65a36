// Kills a process that saves settings.json or session.json in a loop with
// SIGKILL at random moments, hundreds of times, and checks after every kill
// that the file is absent (before the first save) or exactly one complete
// version. The same for the sale journal's database: after every kill it
// opens without a problem and holds every change the writer had been told
// was committed. The same executable plays the writer when started with
// --writer.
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
#include <map>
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
#include "../unit/journal/journal_reads.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kKills = 300;
constexpr int kMaxDelayMicros = 5'000;
// A journal change is a transaction with its syncs: the writer gets longer,
// so that kills land among several of them.
constexpr int kMaxJournalDelayMicros = 40'000;
constexpr std::size_t kPadding = 48 * 1024;  // big enough that a write takes several calls' time

// Version n of each file: its number shows in a field, the rest is derived from it.
core::Settings settings_version(unsigned long n) {
  core::Settings s;
  // The organisation is bounded at load (core::kMaxOrgIdBytes): as long as it may be.
  s.org_id = "org-" + std::to_string(n) + "-" +
             std::string(core::kMaxOrgIdBytes - 32, char('a' + n % 26));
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
// "TX-n", then recorded.
journal::Entry journal_sale(unsigned long n) {
  journal::Entry e;
  e.charge_id = "c-" + std::to_string(n);
  e.org_id = "org_demo";
  e.mode = "dev";
  e.amount = static_cast<std::int64_t>(n);
  e.user_reference = "REF-" + std::to_string(n % 100000);
  e.method = "credit";
  e.note = std::string(512, char('a' + n % 26));
  return e;
}

const Kind kKinds[] = {{"settings", "settings.json", expected_settings},
                       {"session", "session.json", expected_session}};

// Sales begun, approved and recorded one after the other, as the money desk
// journals them, until killed. After each call returns, one line on
// `report_fd`: "<status> <id>" (the status the entry now has on disk).
int run_journal_writer(const fs::path& dir, int report_fd, unsigned long first) {
  auto journal = journal::SaleJournal::open(dir);
  (void)read_ok(journal->open_entries());  // the database opened (when there is one) before the start
  if (journal->problem()) {
    std::cerr << "journal problem at start: " << journal->problem()->text << "\n";
    return 5;
  }
  if (::write(report_fd, "r", 1) != 1) return 3;
  const auto report = [&](journal::Status status, const std::string& id) {
    const std::string line = journal::status_name(status) + " " + id + "\n";
    return ::write(report_fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  };
  for (unsigned long n = first;; ++n) {
    auto begun = journal->begin(journal_sale(n));
    base::Status saved = begun ? base::Status() : base::fail(begun.error());
    if (saved && !report(journal::Status::Asked, begun->id)) return 3;
    if (saved)
      saved = journal->update(begun->id, [n](journal::Entry& e) {
        e.status = journal::Status::Approved;
        e.result = {{"transaction_code", "TX-" + std::to_string(n)}};
      });
    if (saved && !report(journal::Status::Approved, begun->id)) return 3;
    if (saved)
      saved = journal->update(begun->id, [](journal::Entry& e) { e.status = journal::Status::Recorded; });
    if (saved && !report(journal::Status::Recorded, begun->id)) return 3;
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

// One writer started, let run for `delay_us` after it said it started, and
// killed; what it reported on its pipe before it died.
struct Killed {
  bool started = false;
  int status = 0;
  std::string reported;  // after the start byte
};

Killed start_and_kill(const std::string& kind, const fs::path& dir, unsigned long first,
                      int delay_us) {
  Killed out;
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return out;
  // The writer's end, without close-on-exec, is the only descriptor it inherits.
  const int writer_end = ::fcntl(ready[1], F_DUPFD, 100);
  ::close(ready[1]);
  if (writer_end < 0) return out;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string a0 = self, a1 = "--writer", a2 = kind, a3 = dir.string();
  std::string a4 = std::to_string(writer_end), a5 = std::to_string(first);
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ);
  ::close(writer_end);
  if (spawned != 0) {
    ::close(ready[0]);
    return out;
  }
  pollfd wait_ready{ready[0], POLLIN, 0};
  const int polled = ::poll(&wait_ready, 1, 120'000);
  char byte = 0;
  out.started = polled == 1 && ::read(ready[0], &byte, 1) == 1;
  if (out.started) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
  ::kill(child, SIGKILL);
  ::waitpid(child, &out.status, 0);
  // The writer is gone: its end is closed, so this reads to the end.
  char buffer[4096];
  for (ssize_t n; (n = ::read(ready[0], buffer, sizeof buffer)) > 0;) out.reported.append(buffer, n);
  ::close(ready[0]);
  return out;
}

std::mt19937 seeded_random() {
  const char* seed_text = std::getenv("TARVO_FAULT_SEED");
  const unsigned seed = seed_text ? unsigned(std::stoul(seed_text)) : std::random_device{}();
  std::cout << "seed " << seed << " (set TARVO_FAULT_SEED to replay)\n";
  return std::mt19937(seed);
}

fs::path fresh_folder(const std::string& name) {
  const fs::path dir =
      fs::temp_directory_path() / ("kill-during-write-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

class KillDuringWrite : public ::testing::TestWithParam<Kind> {};

TEST_P(KillDuringWrite, FileIsAbsentOrOneCompleteVersion) {
  const Kind& kind = GetParam();
  const fs::path dir = fresh_folder(kind.name);
  std::mt19937 random = seeded_random();
  std::uniform_int_distribution<int> delay(0, kMaxDelayMicros);

  bool seen_file = false;
  for (int kill_no = 0; kill_no < kKills; ++kill_no) {
    const Killed run =
        start_and_kill(kind.name, dir, std::uint64_t(kill_no) * 1'000'000, delay(random));
    ASSERT_TRUE(run.started) << "writer never started (kill " << kill_no << ")";
    ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL)
        << "writer ended by itself, status " << run.status << " (kill " << kill_no << ")";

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

int rank(journal::Status status) {
  switch (status) {
    case journal::Status::Asked: return 0;
    case journal::Status::Approved: return 1;
    case journal::Status::Recorded: return 2;
    case journal::Status::NoSale: return 3;
  }
  return 3;
}

// The database after each kill: it opens without a problem (never corrupt,
// never set aside), every change the writer was told was committed is there,
// and nothing but the one change under way when it died is more.
TEST(KillDuringJournalWrite, EveryCommittedChangeSurvivesAndTheDatabaseOpens) {
  const fs::path dir = fresh_folder("journal");
  std::mt19937 random = seeded_random();
  std::uniform_int_distribution<int> delay(0, kMaxJournalDelayMicros);

  std::map<std::string, journal::Status> committed;  // what the writers were told
  int in_flight_seen = 0;
  for (int kill_no = 0; kill_no < kKills; ++kill_no) {
    const Killed run =
        start_and_kill("journal", dir, std::uint64_t(kill_no) * 1'000'000, delay(random));
    ASSERT_TRUE(run.started) << "writer never started (kill " << kill_no << ")";
    ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL)
        << "writer ended by itself, status " << run.status << " (kill " << kill_no << ")";
    std::istringstream lines(run.reported);
    for (std::string status, id; lines >> status >> id;) {
      for (auto s : {journal::Status::Asked, journal::Status::Approved, journal::Status::Recorded})
        if (journal::status_name(s) == status) committed[id] = s;
    }

    const auto journal = journal::SaleJournal::open(dir);
    ASSERT_FALSE(journal->problem().has_value())
        << journal->problem()->text << " (kill " << kill_no << ")";
    std::map<std::string, journal::Entry> on_disk;
    for (const journal::Entry& e : read_ok(journal->entries())) on_disk[e.id] = e;
    int ahead = 0;
    for (const auto& [id, status] : committed) {
      const auto it = on_disk.find(id);
      ASSERT_NE(it, on_disk.end()) << "committed entry " << id << " lost (kill " << kill_no << ")";
      ASSERT_GE(rank(it->second.status), rank(status))
          << "entry " << id << " went back to " << journal::status_name(it->second.status)
          << " (kill " << kill_no << ")";
      ahead += rank(it->second.status) - rank(status);
    }
    const std::size_t unreported = on_disk.size() - committed.size();
    ASSERT_LE(ahead + static_cast<int>(unreported), 1)
        << "more than the change under way is on disk (kill " << kill_no << ")";
    in_flight_seen += ahead + static_cast<int>(unreported);
    // The in-flight one is now on disk: it counts as committed from here.
    for (const auto& [id, e] : on_disk) committed[id] = e.status;
  }
  ASSERT_FALSE(committed.empty()) << "no write completed in " << kKills << " runs";
  for (const auto& entry : fs::directory_iterator(dir))
    ASSERT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos);
  std::cout << kKills << " kills, " << committed.size() << " entries, " << in_flight_seen
            << " kills fell between a commit and its report\n";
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
