// session.json: tolerant reading, owner-only whole-file writing, sign-out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <sstream>

#include "dev_service.hpp"
#include "session/session_store.hpp"

namespace {

namespace fs = std::filesystem;
using session::Session;
using session::SessionStore;

std::string read_file(const fs::path& path) {
  // Read in binary mode so the bytes compare exactly with what was written.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Loopback port 1 as the accounts service. None of these tests depends on reaching it.
const session::AccountsConfig kNowhere{"http://127.0.0.1:1", "id", "secret"};

TEST(SessionFile, OnlyAnObjectOfStringsIsASession) {
  struct Case {
    std::optional<std::string> file;  // nothing: no file at all
    std::optional<Session> expected;
  };
  // A session is a JSON object whose values are all strings. A single non-string value, truncated
  // JSON or a top-level non-object means no session at all. Unknown string keys are kept, and
  // whitespace around the JSON is accepted.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"(["access_token"])", std::nullopt},
      {R"("access_token")", std::nullopt},
      {R"({"access_token":"a","refresh_token":1})", std::nullopt},
      {R"({"access_token":"a","id_token":null})", std::nullopt},
      {R"({"access_token":"a")", std::nullopt},
      {"{}", Session{}},
      {R"({"access_token":"a","extra":"kept"})", Session{{"access_token", "a"}, {"extra", "kept"}}},
      {" {\"access_token\" : \"a\"}\n", Session{{"access_token", "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("<missing>"));
    test::TempDir dir;
    if (c.file) write_file(dir.path() / "session.json", *c.file);
    auto store = SessionStore::load(dir.path(), kNowhere);
    EXPECT_EQ(store->snapshot(), c.expected);
    // A bad file stays until the next store or clear.
    if (c.file) EXPECT_EQ(read_file(dir.path() / "session.json"), *c.file);
  }
}

// current_access_token fails only when there is no session or no access_token entry. An empty
// token string is still returned as a value.
TEST(SessionFile, AccessTokenNeedsASessionWithTheEntry) {
  test::TempDir dir;
  auto store = SessionStore::load(dir.path(), kNowhere);
  EXPECT_EQ(store->current_access_token().error(), "Session expired. Sign in again.");
  ASSERT_TRUE(store->set(Session{{"refresh_token", "r"}}));
  EXPECT_EQ(store->current_access_token().error(), "Session expired. Sign in again.");
  ASSERT_TRUE(store->set(Session{{"access_token", ""}}));
  EXPECT_EQ(store->current_access_token().value(), "");
}

TEST(SessionFile, StoredCompactOwnerOnlyAndReadBack) {
  test::TempDir dir;
  // The nested folders do not exist beforehand; set creates them.
  const fs::path data = dir.path() / "nested" / "data";  // created on demand
  const Session tokens{
      {"access_token", "a"}, {"refresh_token", "r"}, {"id_token", "i"}, {"session_id", "s"}};
  auto store = SessionStore::load(data, kNowhere);
  ASSERT_TRUE(store->set(tokens));

  const fs::path file = data / "session.json";
  EXPECT_EQ(nlohmann::json::parse(read_file(file)),
            nlohmann::json::parse(
                R"({"access_token":"a","refresh_token":"r","id_token":"i","session_id":"s"})"));
  // The file is written compact, without spaces, newlines or tabs.
  EXPECT_EQ(read_file(file).find_first_of(" \n\t"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only the owner may read and write the file.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(SessionStore::load(data, kNowhere)->snapshot(), tokens);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
}

// The old file is 0644 and has a second hard link. After set, the link still holds the old text
// while session.json holds the new one with mode 0600. This only holds if a new file replaces the
// name rather than the old file being rewritten.
TEST(SessionFile, ReplacedWholeNeverRewrittenInPlace) {
  test::TempDir dir;
  const fs::path file = dir.path() / "session.json";
  const std::string old_text = R"({"access_token":"old"})";
  write_file(file, old_text);
  ::chmod(file.c_str(), 0644);
  // A second name for the old file: writing in place would change it too.
  const fs::path witness = dir.path() / "witness";
  fs::create_hard_link(file, witness);

  auto store = SessionStore::load(dir.path(), kNowhere);
  ASSERT_TRUE(store->set(Session{{"access_token", "new"}}));
  EXPECT_EQ(read_file(witness), old_text);
  EXPECT_EQ(read_file(file), R"({"access_token":"new"})");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST(SessionFile, FailedWriteKeepsMemoryAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  auto store = SessionStore::load(dir.path(), kNowhere);
  ASSERT_TRUE(store->set(Session{{"access_token", "first"}}));
  fs::remove(dir.path() / "session.json");
  // With a folder named session.json, the final step of set fails. The session in memory keeps
  // "first", and the folder's only entry is that directory, so no temporary file is left behind.
  fs::create_directory(dir.path() / "session.json");  // the rename cannot replace a folder

  auto stored = store->set(Session{{"access_token", "second"}});
  ASSERT_FALSE(stored);
  EXPECT_FALSE(stored.error().empty());
  EXPECT_EQ(store->current_access_token().value(), "first");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SessionFile, LeftoverTemporariesWithTokensAreClearedByTheNextWrite) {
  test::TempDir dir;
  auto store = SessionStore::load(dir.path(), kNowhere);
  {
    // What a writer killed before its rename leaves: tokens in a stray file.
    std::ofstream(dir.path() / "session.json.tmp-99-0") << R"({"access_token":"old)";
  }
  // The stray file, named like a temporary, is gone after a successful set, and only session.json
  // remains.
  ASSERT_TRUE(store->set(Session{{"access_token", "new"}}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(dir.path() / "session.json"));
}

// Each writer's temporary belongs to a write under way until its rename; the
// clean-up after one write must not take another's.
TEST(SessionFile, ConcurrentWritersAllSucceed) {
  test::TempDir dir;
  auto store = SessionStore::load(dir.path(), kNowhere);
  std::atomic<int> failures{0};
  std::string first_error;
  std::mutex error_mutex;
  // Two threads each make 500 writes. The atomic counter counts every failure, and the mutex keeps
  // only the first error text for the message.
  auto writer = [&](const std::string& name) {
    for (int i = 0; i < 500; ++i) {
      auto written = store->set(Session{{"access_token", name + std::to_string(i)}});
      if (!written) {
        std::lock_guard lock(error_mutex);
        if (failures++ == 0) first_error = written.error();
      }
    }
  };
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0) << first_error;
  // Once both threads finish, only session.json remains, still limited to owner read and write.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::status(dir.path() / "session.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SessionFile, SignOutDeletesTheFileAndToleratesItsAbsence) {
  test::TempDir dir;
  auto store = SessionStore::load(dir.path(), kNowhere);
  ASSERT_TRUE(store->set(Session{{"access_token", "a"}}));
  // Setting nullopt signs out: it deletes the file and empties memory. Doing it again with no file
  // still succeeds.
  ASSERT_TRUE(store->set(std::nullopt));
  EXPECT_FALSE(fs::exists(dir.path() / "session.json"));
  EXPECT_EQ(store->snapshot(), std::nullopt);
  EXPECT_TRUE(store->set(std::nullopt));  // twice: still fine
}

TEST(SessionFile, RefreshWithoutRefreshTokenKeepsTheSession) {
  test::TempDir dir;
  auto store = SessionStore::load(dir.path(), kNowhere);
  // With no session, or with an empty refresh_token, refresh returns the expired text. Unlike a
  // refused refresh, it leaves both the session in memory and the file.
  EXPECT_EQ(store->refresh().error(), "Session expired. Sign in again.");
  ASSERT_TRUE(store->set(Session{{"access_token", "a"}, {"refresh_token", ""}}));
  EXPECT_EQ(store->refresh().error(), "Session expired. Sign in again.");
  EXPECT_TRUE(store->snapshot().has_value());
  EXPECT_TRUE(fs::exists(dir.path() / "session.json"));
}

}  // namespace
