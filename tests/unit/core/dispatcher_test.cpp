/*
 * Tests core::Dispatcher with a small table of test handlers and a capability for window "main".
 * The fixture records the constructing thread and counts handler runs, so tests can see which
 * thread ran a handler and that refused calls ran none. Inline commands reply before dispatch
 * returns, on the calling thread; task commands run on the pool and post their reply to the
 * recording host, which the test drains with run_one_posted as the UI thread would. Refusals and
 * handler exceptions both come back as failure replies whose text names the command.
 */
#include "core/dispatcher.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/args.hpp"
#include "core/recording_host.hpp"

namespace {

using base::Json;
using core::Reply;

class DispatcherTest : public ::testing::Test {
 protected:
  // Four workers, so a task never waits for a free thread in these tests.
  DispatcherTest() : pool_(4, std::chrono::seconds(30)) {
    core::CommandTable table;
    // Reports the decoded amount and whether it ran on the constructing thread; an inline run
    // answers thread_is_caller true.
    table.add({"echo_amount", core::RunsOn::Inline, [this](const Json& args) -> base::Result<Json> {
                 ++handler_runs_;
                 auto amount = core::args::i64(args, "amount", "echo_amount");
                 if (!amount) return base::fail(amount.error());
                 return Json{{"amount", *amount}, {"thread_is_caller", std::this_thread::get_id() == caller_}};
               }});
    table.add({"slow_task", core::RunsOn::Task, [this](const Json&) -> base::Result<Json> {
                 ++handler_runs_;
                 // Answers true only when run off the constructing thread, which proves the task
                 // went to the pool.
                 return std::this_thread::get_id() != caller_;  // ran on the pool
               }});
    table.add({"failing", core::RunsOn::Inline,
               [](const Json&) -> base::Result<Json> { return base::fail("Sem conexão"); }});
    table.add({"throwing", core::RunsOn::Inline,
               [](const Json&) -> base::Result<Json> { throw std::runtime_error("boom"); }});
    table.add({"throwing_task", core::RunsOn::Task,
               [](const Json&) -> base::Result<Json> { throw std::runtime_error("boom"); }});
    // not_granted gets both an allow and a deny permission below; the refusal test expects it to
    // be refused, so a deny outweighs an allow.
    table.add({"not_granted", core::RunsOn::Inline, [](const Json&) -> base::Result<Json> { return 1; }});
    core::Capability capability{"main", {}};
    for (const char* name : {"echo_amount", "slow_task", "failing", "throwing", "throwing_task"}) {
      capability.permissions.insert(core::allow_permission(name));
    }
    capability.permissions.insert(core::allow_permission("not_granted"));
    capability.permissions.insert(core::deny_permission("not_granted"));
    dispatcher_.emplace(std::move(table), std::move(capability), pool_, host_);
  }

  // Dispatches and returns the reply given synchronously, if any.
  std::optional<Reply> call(const std::string& name, const std::string& args,
                            const std::string& window = "main", bool trusted = true) {
    std::optional<Reply> reply;
    // caller is copied in so the callback checks that inline and posted replies alike arrive on
    // the thread that built the fixture.
    dispatcher_->dispatch(window, trusted, name, args, [&, caller = caller_](Reply r) {
      EXPECT_EQ(std::this_thread::get_id(), caller) << "replies run on the UI thread";
      reply = std::move(r);
    });
    // Empty when no reply came back synchronously, as for a task.
    return reply;
  }

  // Declared first, so it holds the constructing thread before the handlers that compare against
  // it are registered.
  std::thread::id caller_ = std::this_thread::get_id();
  int handler_runs_ = 0;
  core::ThreadPool pool_;
  testing_support::RecordingHost host_;
  std::optional<core::Dispatcher> dispatcher_;
};

TEST_F(DispatcherTest, RefusalsNameTheCommandAndRunNoHandler) {
  struct Case {
    const char* name;
    const char* args;
    const char* window;
    bool trusted;
    const char* error;
  };
  // Wraps the amount in 100000 nested brackets; the expected refusal names a 64-level limit.
  const std::string deep = "{\"amount\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // Lookup is exact, so case or a hyphen changes the name; an untrusted caller gets the same text
  // as a wrong window; arguments must be a JSON object, so an array, broken JSON or null is
  // refused before the handler.
  const Case cases[] = {
      {"echo_amount", deep.c_str(), "main", true,
       "invalid args for command `echo_amount`: nested deeper than 64 levels"},
      {"echo_amount", "{}", "other", true, "command echo_amount not allowed on window other"},
      {"echo_amount", "{}", "main", false, "command echo_amount not allowed on window main"},
      {"Echo_amount", "{}", "main", true, "command Echo_amount not found"},
      {"ECHO_AMOUNT", "{}", "main", true, "command ECHO_AMOUNT not found"},
      {"echo-amount", "{}", "main", true, "command echo-amount not found"},
      {"", "{}", "main", true, "command  not found"},
      {"not_granted", "{}", "main", true, "command not_granted not allowed on window main"},
      {"echo_amount", "[1]", "main", true,
       "invalid args for command `echo_amount`: expected a JSON object of named arguments"},
      {"echo_amount", "{oops", "main", true,
       "invalid args for command `echo_amount`: expected a JSON object of named arguments"},
      {"slow_task", "null", "main", true,
       "invalid args for command `slow_task`: expected a JSON object of named arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = call(c.name, c.args, c.window, c.trusted);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, Json(c.error));
  }
  // Still zero after every case: each refusal happens before any handler is reached.
  EXPECT_EQ(handler_runs_, 0);
}

TEST_F(DispatcherTest, InlineRepliesBeforeReturningOnTheCallingThread) {
  auto ok = call("echo_amount", R"({"amount":1990})");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->ok);
  EXPECT_EQ(ok->value, Json::parse(R"({"amount":1990,"thread_is_caller":true})"));

  // Passes the dispatcher's checks, then the handler's own i64 decoding refuses 1990.0, so the
  // text also names the argument.
  auto refused = call("echo_amount", R"({"amount":1990.0})");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->value,
            "invalid args `amount` for command `echo_amount`: expected a 64-bit integer");

  auto failed = call("failing", "{}");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->value, Json("Sem conexão"));
}

TEST_F(DispatcherTest, TaskRunsOnThePoolAndRepliesThroughTheUiThread) {
  auto reply = call("slow_task", "{}");
  // A task posts its reply instead of giving it synchronously.
  EXPECT_FALSE(reply) << "a task answers later";
  std::optional<Reply> later;
  dispatcher_->dispatch("main", true, "slow_task", "{}", [&](Reply r) { later = std::move(r); });
  // Both tasks post their replies; run them here, as the UI thread would.
  ASSERT_TRUE(host_.run_one_posted());
  ASSERT_TRUE(host_.run_one_posted());
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->ok);
  EXPECT_EQ(later->value, Json(true));
}

TEST_F(DispatcherTest, HandlerExceptionsBecomeErrorTexts) {
  auto reply = call("throwing", "{}");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  // An exception's message becomes "command <name> failed: <message>", for inline handlers and
  // tasks alike.
  EXPECT_EQ(reply->value, Json("command throwing failed: boom"));

  std::optional<Reply> later;
  dispatcher_->dispatch("main", true, "throwing_task", "{}", [&](Reply r) { later = std::move(r); });
  ASSERT_TRUE(host_.run_one_posted());
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->ok);
  EXPECT_EQ(later->value, Json("command throwing_task failed: boom"));
}

// Permission names take an allow- or deny- prefix and turn underscores into hyphens; find is
// exact; adding a name twice throws. The handlers may be null because none is run.
TEST(CommandTable, PermissionNamesAndExactLookup) {
  EXPECT_EQ(core::allow_permission("set_window_fullscreen"), "allow-set-window-fullscreen");
  EXPECT_EQ(core::deny_permission("terminal_pay"), "deny-terminal-pay");
  core::CommandTable table;
  table.add({"app_info", core::RunsOn::Inline, nullptr});
  EXPECT_NE(table.find("app_info"), nullptr);
  EXPECT_EQ(table.find("App_Info"), nullptr);
  EXPECT_THROW(table.add({"app_info", core::RunsOn::Task, nullptr}), std::logic_error);
}

}  // namespace
