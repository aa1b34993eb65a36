// The window commands and the main window's access list, through the real
// command table and dispatcher with a recording window.
#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/window_commands.hpp"
#include "core/recording_host.hpp"

namespace {

using base::Json;
using Log = std::vector<std::string>;

// Builds the real command table around a context pointing at the recording host, and a dispatcher
// granted the main window's capability, so every call goes through permission checks and argument
// decoding as in the app.
class WindowCommands : public ::testing::Test {
 protected:
  // One worker with a 30-second idle time; the call helper below expects each reply before
  // dispatch returns, so these commands must answer without the pool.
  WindowCommands() : pool_(1, std::chrono::seconds(30)) {
    // Set before the table is made, so the window commands act on host_ and their actions and
    // events land in host_.log.
    context_.host = &host_;
    // The dispatcher is optional only so it can be built here, after context_.host is set.
    dispatcher_.emplace(commands::make_command_table(context_), commands::main_window_capability(),
                        pool_, host_);
  }

  // Dispatches from window "main" as a trusted caller; when no reply came back synchronously it
  // records a failure and returns a failure reply, so the caller's checks fail instead of reading
  // an empty optional.
  core::Reply call(const std::string& name, const std::string& args = "{}") {
    std::optional<core::Reply> reply;
    dispatcher_->dispatch("main", true, name, args, [&](core::Reply r) { reply = std::move(r); });
    EXPECT_TRUE(reply) << name << " answers before the call returns";
    return reply.value_or(core::Reply::failure("no reply"));
  }

  // Declared before dispatcher_, so the pool and host are built before it and outlive it.
  core::ThreadPool pool_;
  testing_support::RecordingHost host_;
  commands::CommandContext context_;
  std::optional<core::Dispatcher> dispatcher_;
};

// Each case resets the host's log, maximised state and window presence, runs its calls in order
// checking each reply's JSON text, then compares the whole log of window actions and events.
TEST_F(WindowCommands, RequestsAndEventsInOrder) {
  struct Case {
    const char* name;
    bool window;
    std::vector<std::pair<const char*, const char*>> calls;  // command, args
    std::vector<const char*> replies;                          // JSON
    Log log;
  };
  // Hiding leaves full screen and sends the false event before hiding; each full-screen request
  // sends its event even when already on; toggle_maximize answers the new state; with no window
  // every command still succeeds, answers null or false, and logs nothing.
  const Case cases[] = {
      {"hide leaves full screen first",
       true,
       {{"hide_window", "{}"}},
       {"null"},
       {"fullscreen off", "event window-fullscreen false", "hide"}},
      {"full screen twice sends two events",
       true,
       {{"set_window_fullscreen", R"({"on":true})"}, {"set_window_fullscreen", R"({"on":true})"}},
       {"null", "null"},
       {"fullscreen on", "event window-fullscreen true", "fullscreen on",
        "event window-fullscreen true"}},
      {"leave full screen",
       true,
       {{"set_window_fullscreen", R"({"on":false})"}},
       {"null"},
       {"fullscreen off", "event window-fullscreen false"}},
      {"toggle answers true then false",
       true,
       {{"toggle_maximize", "{}"}, {"toggle_maximize", "{}"}},
       {"true", "false"},
       {"maximize", "restore"}},
      {"no window: nothing happens",
       false,
       {{"hide_window", "{}"}, {"set_window_fullscreen", R"({"on":true})"}, {"toggle_maximize", "{}"}},
       {"null", "null", "false"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.log.clear();
    // Starting restored means the first toggle maximizes and answers true, the second restores and
    // answers false.
    host_.maximized = false;
    host_.window = c.window;
    // replies is indexed alongside calls, so each case lists one reply per call.
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      core::Reply r = call(c.calls[i].first, c.calls[i].second);
      EXPECT_TRUE(r.ok) << r.value.dump();
      EXPECT_EQ(r.value.dump(), c.replies[i]);
    }
    EXPECT_EQ(host_.log, c.log);
  }
}

// A string, a number, a missing member or a key differing in case is refused, with text naming
// both the argument and the command, and nothing reaches the window.
TEST_F(WindowCommands, FullScreenArgumentIsAStrictBoolean) {
  for (const char* args : {R"({"on":"true"})", R"({"on":1})", R"({})", R"({"On":true})"}) {
    SCOPED_TRACE(args);
    core::Reply r = call("set_window_fullscreen", args);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.value.get<std::string>().find("`on`"), std::string::npos);
    EXPECT_NE(r.value.get<std::string>().find("`set_window_fullscreen`"), std::string::npos);
  }
  EXPECT_TRUE(host_.log.empty());
}

// Checks the main window's capability both ways against the list below: its allow- permissions are
// exactly one per listed command, and every command in the real table is listed and permitted.
TEST(MainWindowCapability, GrantsEveryCommandAndNoDenial) {
  const std::set<std::string> commands = {
      "acknowledge_journal_problem", "journal_today", "resolve_doubt",
      "app_info",          "billing",           "cancel_terminal",  "connect_terminal",
      "hide_window",       "list_ports",        "login",            "logout",
      "money_status",      "organizations",     "record_refund",    "record_sale",
      "retry_recording",   "set_page_resting",  "set_window_fullscreen", "take_charge_link",
      "terminal_pay",
      "terminal_refund",   "toggle_maximize",   "update_settings"};
  core::Capability capability = commands::main_window_capability();
  EXPECT_EQ(capability.window, "main");
  std::set<std::string> allowed;
  for (const std::string& permission : capability.permissions) {
    // rfind with position 0 tests whether the text starts with the prefix; no permission may start
    // with deny-.
    EXPECT_NE(permission.rfind("deny-", 0), 0u) << permission;
    // Only entries starting with allow- are collected; platform entries such as
    // "core:window:allow-start-dragging" have another prefix and are left out.
    if (permission.rfind("allow-", 0) == 0) allowed.insert(permission);
  }
  std::set<std::string> expected;
  for (const std::string& c : commands) expected.insert(core::allow_permission(c));
  EXPECT_EQ(allowed, expected);
  // grants checks whole permission strings; the two platform permissions here are present, and the
  // full-screen and autostart ones are not.
  EXPECT_TRUE(capability.grants("core:window:allow-start-dragging"));
  EXPECT_TRUE(capability.grants("deep-link:allow-get-current"));
  EXPECT_FALSE(capability.grants("core:window:allow-set-fullscreen"));
  EXPECT_FALSE(capability.grants("autostart:allow-enable"));

  // Every command in the table is one of those and is permitted.
  commands::CommandContext context;
  core::CommandTable table = commands::make_command_table(context);
  // Adding a command to the table without listing it above, or without permitting it on the main
  // window, fails here.
  for (const core::CommandSpec& entry : table.all()) {
    EXPECT_TRUE(commands.count(entry.name)) << entry.name;
    EXPECT_TRUE(capability.permits(entry.name)) << entry.name;
  }
}

}  // namespace
