// app_info and update_settings through the real dispatcher, with a real
// session store and terminal slot in a scratch data folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "commands/command_table.hpp"
#include "core/file_size_limit.hpp"
#include "core/recording_host.hpp"
#include "session/session_store.hpp"
#include "terminal/sdk_library.hpp"
#include "terminal/terminal_slot.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;

// Some real shared library to stand for a loaded SDK: the C++ runtime this
// test already uses.
terminal::SdkLibrary some_loaded_library() {
  // dladdr finds the file of the shared object that defines std::terminate. That path is used
  // twice: to load the library and as the SdkLibrary's name.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&std::terminate), &info) || !info.dli_fname) {
    throw std::runtime_error("cannot find the C++ runtime library");
  }
  // The load result's error text becomes the exception message, and the catch inside
  // RunningOperation's thread swallows it.
  auto library = platform::DynamicLibrary::load(info.dli_fname);
  if (!library) throw std::runtime_error(library.error());
  return terminal::SdkLibrary(std::move(*library), info.dli_fname);
}

// Holds the terminal slot on another thread, as a running payment does.
class RunningOperation {
 public:
  // The constructor starts the thread and blocks until that thread holds the slot's lock and, with
  // load_library, has stored a library. So the slot is already busy when construction returns.
  // With fail_inside, the thread throws while still holding the guard, which is how the
  // poisoned-lock test gets its state.
  RunningOperation(terminal::TerminalSlot& slot, bool load_library, bool fail_inside = false)
      : thread_([this, &slot, load_library, fail_inside] {
          // Every exception is caught here, whether from the lock, the load or fail_inside, so
          // none escapes the thread. The guard is destroyed while unwinding, which releases the
          // slot.
          try {
            // lock() answers with a result rather than throwing; an error such as a poisoned slot
            // is turned into an exception here.
            auto guard = slot.lock();
            if (!guard) throw std::runtime_error(guard.error());
            if (load_library) guard->store(some_loaded_library());
            // holding_ is signalled only after the store, so anything the test reads after the
            // constructor returns already sees a connected slot.
            signal(holding_);
            wait(release_);
            if (fail_inside) throw std::runtime_error("SDK call failed");
          } catch (const std::exception&) {
          }
          signal(done_);
        }) {
    wait(holding_);
  }
  // The destructor also calls finish. Calling it twice is harmless: the second signal sets a flag
  // already set, and join is skipped because the thread is no longer joinable.
  ~RunningOperation() { finish(); }

  // Release first, then join: once this returns, the guard is gone and anything deferred to the
  // end of the operation has run.
  void finish() {
    signal(release_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  // One mutex and condition variable serve all three flags. notify_all wakes every waiter, and
  // each rechecks only its own flag.
  void signal(bool& flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    flag = true;
    cv_.notify_all();
  }
  // The predicate form also covers a signal given before the wait starts: a flag already true
  // returns at once.
  void wait(bool& flag) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return flag; });
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  // thread_ is declared after the mutex, the condition variable and the flags, so they are
  // constructed before the thread's body can touch them.
  bool holding_ = false, release_ = false, done_ = false;
  std::thread thread_;
};

class SettingsCommands : public ::testing::Test {
 protected:
  // mkdtemp turns the X's into a fresh folder, while data_dir is a subfolder that does not exist
  // yet. That lets the tests see that reading never creates it. dispatcher_ is emplaced last
  // because make_command_table needs the finished context_.
  SettingsCommands() : pool_(2, std::chrono::seconds(30)) {
    char tmpl[] = "/tmp/tarvo-commands-XXXXXX";
    dir_ = mkdtemp(tmpl);
    context_.host = &host_;
    context_.state = std::make_shared<commands::AppState>();
    context_.state->data_dir = dir_ / "data";
    context_.state->session = session::SessionStore::load(context_.state->data_dir);
    context_.state->terminal = std::make_shared<terminal::TerminalSlot>();
    dispatcher_.emplace(commands::make_command_table(context_), commands::main_window_capability(),
                        pool_, host_);
  }
  ~SettingsCommands() override { fs::remove_all(dir_); }

  // The reply callback writes into a local optional by reference, so every command tested here
  // must answer before dispatch returns. Otherwise the expectation fails and a "no reply" failure
  // stands in its place.
  core::Reply call(const std::string& name, const std::string& args = "{}") {
    std::optional<core::Reply> reply;
    dispatcher_->dispatch("main", true, name, args, [&](core::Reply r) { reply = std::move(r); });
    EXPECT_TRUE(reply) << name << " is answered before the call returns";
    return reply.value_or(core::Reply::failure("no reply"));
  }
  // On failure a reply's value holds the error text, so the expectation prints it.
  Json ok(const std::string& name, const std::string& args = "{}") {
    core::Reply r = call(name, args);
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value;
  }
  // A file that cannot be opened gives nullopt, which the tests read as "settings.json was never
  // written".
  std::optional<std::string> file() const {
    std::ifstream in(dir_ / "data" / "settings.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A temporary operation locks, stores a library, releases and joins, leaving the slot connected
  // with nothing holding it.
  void load_terminal() { RunningOperation(*context_.state->terminal, true).finish(); }

  fs::path dir_;
  core::ThreadPool pool_;
  testing_support::RecordingHost host_;
  commands::CommandContext context_;
  std::optional<core::Dispatcher> dispatcher_;
};

// With nothing stored, the defaults are an empty org_id and com_port, mode "prod" and no user.
TEST_F(SettingsCommands, AppInfoWithNothingStored) {
  EXPECT_EQ(ok("app_info").dump(),
            R"({"user":null,"settings":{"org_id":"","mode":"prod","com_port":""},)"
            R"("sdk_supported":true,"connected":false})");
  EXPECT_EQ(file(), std::nullopt) << "reading never creates the file";
}

// The user is read from the access token stored in the session, and connected comes from the
// terminal slot. Each is changed alone to show the other does not follow.
TEST_F(SettingsCommands, AppInfoReportsUserAndTerminalIndependently) {
  ASSERT_TRUE(context_.state->session->set(session::Session{
      {"access_token", "h.eyJuYW1lIjoiQW5hIiwiZW1haWwiOiJhbmFAZXhhbXBsZS5jb20ifQ.s"}}));
  Json info = ok("app_info");
  EXPECT_EQ(info["user"], Json::parse(R"({"name":"Ana","email":"ana@example.com"})"));
  EXPECT_EQ(info["connected"], false);

  // Clearing the session with nullopt makes user null while the loaded terminal keeps connected
  // true.
  ASSERT_TRUE(context_.state->session->set(std::nullopt));
  load_terminal();
  info = ok("app_info");
  EXPECT_EQ(info["user"], nullptr);
  EXPECT_EQ(info["connected"], true);
}

// Each step sends one patch, and the reply, app_info and the file must all agree. Traced: "
// COM3\t" is trimmed to "COM3". "staging" and "PROD" are not accepted modes and leave "dev", since
// the comparison is case-sensitive. Nulls leave every field as it was. An empty org_id is kept,
// and unknown keys are ignored.
TEST_F(SettingsCommands, UpdateSettingsMergesSavesAndReplies) {
  struct Step {
    const char* patch;
    const char* reply;  // the settings after the step
  };
  const Step steps[] = {
      {R"({})", R"({"org_id":"","mode":"prod","com_port":""})"},
      {R"({"org_id":"org-1","mode":"dev","com_port":"  COM3\t"})",
       R"({"org_id":"org-1","mode":"dev","com_port":"COM3"})"},
      {R"({"mode":"staging"})", R"({"org_id":"org-1","mode":"dev","com_port":"COM3"})"},
      {R"({"mode":"PROD"})", R"({"org_id":"org-1","mode":"dev","com_port":"COM3"})"},
      {R"({"org_id":null,"mode":null,"com_port":null})",
       R"({"org_id":"org-1","mode":"dev","com_port":"COM3"})"},
      {R"({"org_id":"","unknown":1})", R"({"org_id":"","mode":"dev","com_port":"COM3"})"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.patch);
    EXPECT_EQ(ok("update_settings", std::string(R"({"patch":)") + s.patch + "}").dump(), s.reply);
    EXPECT_EQ(ok("app_info")["settings"].dump(), s.reply);
    // Even the first, empty patch writes the file.
    ASSERT_TRUE(file());
    EXPECT_EQ(Json::parse(*file()).dump(), s.reply);
  }
}

// A com_port of the wrong type is refused with text naming the command, and the settings file is
// still never created.
TEST_F(SettingsCommands, RefusedPatchWritesNothing) {
  core::Reply r = call("update_settings", R"({"patch":{"com_port":5}})");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.value.get<std::string>().find("update_settings"), std::string::npos);
  EXPECT_EQ(file(), std::nullopt);
}

// A patch without com_port leaves the terminal alone. Any patch carrying com_port unloads it, even
// when the port is the same "COM3" as before.
TEST_F(SettingsCommands, ChoosingAPortAlwaysUnloadsTheTerminal) {
  ok("update_settings", R"({"patch":{"com_port":"COM3"}})");
  load_terminal();
  ASSERT_EQ(ok("app_info")["connected"], true);
  ok("update_settings", R"({"patch":{"org_id":"x"}})");
  EXPECT_EQ(ok("app_info")["connected"], true) << "no com_port in the patch: left alone";
  ok("update_settings", R"({"patch":{"com_port":"COM3"}})");  // the same port
  EXPECT_EQ(ok("app_info")["connected"], false);
}

// The operation holds the slot, yet both commands still answer inside dispatch. The new port is
// saved at once, while the unload waits until finish releases the slot.
TEST_F(SettingsCommands, AnswersAtOnceWhileAnOperationHoldsTheTerminal) {
  RunningOperation payment(*context_.state->terminal, true);
  // Neither command waits for the payment.
  EXPECT_EQ(ok("app_info")["connected"], true);
  EXPECT_EQ(ok("update_settings", R"({"patch":{"com_port":"COM9"}})")["com_port"], "COM9");
  EXPECT_EQ(Json::parse(*file())["com_port"], "COM9");
  payment.finish();
  // The unload is carried out as the operation ends.
  EXPECT_EQ(ok("app_info")["connected"], false);
}

// fail_inside leaves the slot poisoned, so connected reads false. A patch with com_port then fails
// with the poisoned-lock text, but the file already holds both COM2 and "o". A patch without
// com_port succeeds because it never touches the slot.
TEST_F(SettingsCommands, PoisonedTerminalFailsAPortChangeAfterSavingIt) {
  ok("update_settings", R"({"patch":{"com_port":"COM1"}})");
  RunningOperation(*context_.state->terminal, true, /*fail_inside=*/true).finish();

  EXPECT_EQ(ok("app_info")["connected"], false);
  core::Reply r = call("update_settings", R"({"patch":{"com_port":"COM2","org_id":"o"}})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, Json("poisoned lock: another task failed inside"));
  // The choice is saved before the terminal is touched.
  EXPECT_EQ(Json::parse(*file())["com_port"], "COM2");
  EXPECT_EQ(Json::parse(*file())["org_id"], "o");
  // Without com_port the terminal is not touched.
  EXPECT_TRUE(call("update_settings", R"({"patch":{"org_id":"p"}})").ok);
}

// Save first, then unload: an operation waiting for the terminal connects
// after the unload and must find the new port; a port that could not be
// saved leaves the connection as it was.
TEST_F(SettingsCommands, APortThatCannotBeSavedLeavesTheTerminalConnected) {
  // Pointing data_dir below a regular file makes the save fail. The terminal keeps its library,
  // and data_dir is restored so app_info reads the real folder again.
  load_terminal();
  ASSERT_EQ(ok("app_info")["connected"], true);
  std::ofstream(dir_ / "plain") << "not a folder";
  const auto data_dir = context_.state->data_dir;
  context_.state->data_dir = dir_ / "plain" / "data";
  EXPECT_FALSE(call("update_settings", R"({"patch":{"com_port":"COM7"}})").ok);
  context_.state->data_dir = data_dir;
  EXPECT_EQ(ok("app_info")["connected"], true);
}

// An organisation goes into a header of every billing request: control
// characters are refused (the page then drops the link), nothing is written.
TEST_F(SettingsCommands, OrganisationWithControlCharactersIsRefused) {
  // Every refused patch also carries mode "dev", and the file still says "prod" afterwards, so the
  // whole patch is refused, not just the organisation.
  ok("update_settings", R"({"patch":{"org_id":"7"}})");
  for (const std::string org : {std::string("\r\nX-Evil: 1"), std::string("a\tb"), std::string(1, '\0'),
                                std::string("x\x7f"), std::string("\x1b[1m"),
                                std::string("org\xE2\x80\xAEx"),  // U+202E
                                std::string(100 * 1024, 'o')}) {     // past the length bound
    core::Reply r =
        call("update_settings", Json{{"patch", {{"org_id", org}, {"mode", "dev"}}}}.dump());
    EXPECT_FALSE(r.ok) << Json(org).dump();
    EXPECT_EQ(r.value, Json("Invalid organisation.")) << Json(org).dump();
  }
  EXPECT_EQ(Json::parse(*file())["org_id"], "7");
  EXPECT_EQ(Json::parse(*file())["mode"], "prod");
  // Spaces, accents and other printable text stay accepted, as before.
  for (const char* org : {"a b", "Organização 7", "org-7/ä", ""}) {
    EXPECT_EQ(ok("update_settings", Json{{"patch", {{"org_id", org}}}}.dump())["org_id"], org);
  }
}

// With a 64-byte limit, a 100-character org_id cannot fit in the file. The reply is the system's
// EFBIG text, and once the limit's scope ends, "old" is still the saved value.
TEST_F(SettingsCommands, WriteFailureGivesTheSystemTextAndKeepsTheOldValues) {
  ok("update_settings", R"({"patch":{"org_id":"old"}})");
  {
    // Files may not grow past 64 bytes: the new file cannot be written whole.
    testing_support::FileSizeLimit limit(64);
    core::Reply r = call("update_settings",
                         R"({"patch":{"org_id":")" + std::string(100, 'n') + R"("}})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, Json(std::error_code(EFBIG, std::system_category()).message()));
  }
  EXPECT_EQ(ok("app_info")["settings"]["org_id"], "old");

  // A data folder that runs through a regular file cannot be created.
  std::ofstream(dir_ / "plain") << "not a folder";
  // Creating a folder under a regular file fails, and the reply carries the system's ENOTDIR text.
  context_.state->data_dir = dir_ / "plain" / "data";
  core::Reply r = call("update_settings", R"({"patch":{"org_id":"new"}})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, Json(std::error_code(ENOTDIR, std::system_category()).message()));
}

}  // namespace
