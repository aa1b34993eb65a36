/*
 * Drives the link and second-launch handlers against a host that logs each window request and
 * event, then reads what take_charge_link hands the page. The fixture wires that host, an empty
 * charge-link slot and a pending sign-in whose token exchange is a lambda fulfilling a promise
 * with the form it got, then builds the whole command table. Each test runs a launch, compares the
 * log and takes twice: the first take returns the held link as JSON, the second "null", so taking
 * empties the slot.
 */
#include "commands/link_handlers.hpp"

#include <gtest/gtest.h>

#include <future>

#include "commands/command_table.hpp"
#include "link_recording_host.hpp"
#include "login/sign_in.hpp"

namespace {

using Log = std::vector<std::string>;
const std::string kLink = "tarvo-billing://charge/ch_123?org=7&mode=dev";
const std::string kLinkJson = R"({"action":"charge","id":"ch_123","org_id":"7","mode":"dev"})";
const std::string kProgram = "/opt/tarvo/tarvo-pos";

class LinkHandlers : public ::testing::Test {
 protected:
  LinkHandlers() {
    context.host = &host;
    context.charge_link = std::make_shared<core::PendingChargeLink>();
    // The exchange answers at once with a session holding an access token, so a callback address
    // completes sign-in without any network.
    context.pending = login::make_pending([this](const core::FormPairs& pairs) {
      exchanged.set_value(pairs);
      return login::Outcome(session::Session{{"access_token", "a"}});
    });
    table = commands::make_command_table(context);
  }

  std::string take() {
    auto reply = table.find("take_charge_link")->handler(base::Json::object());
    EXPECT_TRUE(reply.has_value());
    return reply ? reply->dump() : "";
  }

  // What the single-instance facility does on a second launch: the URL-scheme
  // pass over a lone link first, then the second-launch handler.
  void second_launch(const std::vector<std::string>& args) {
    // The scheme pass runs only for a lone qualifying argument, and runs first, so its log entries
    // come before the second-launch handler's.
    if (auto link = commands::current_link_from_args(args))
      commands::handle_opened_urls(context, {*link});
    commands::handle_second_launch(context, args);
  }

  link_test::RecordingHost host;
  commands::CommandContext context;
  core::CommandTable table;
  std::promise<core::FormPairs> exchanged;
};

// Both passes see the lone link and each logs the full four-step sequence, yet the slot holds one
// link, so one take gets it and the next finds nothing.
TEST_F(LinkHandlers, LoneLinkOnSecondLaunchIsHandledTwice) {
  second_launch({kProgram, kLink});
  EXPECT_EQ(host.log, (Log{"charge-link null", "show", "fullscreen on", "window-fullscreen true",
                           "charge-link null", "show", "fullscreen on", "window-fullscreen true"}));
  EXPECT_EQ(take(), kLinkJson);
  EXPECT_EQ(take(), "null");
}

struct LaunchCase {
  const char* name;
  std::vector<std::string> args;
  Log log;
  const char* taken;
};

TEST_F(LinkHandlers, SecondLaunchTable) {
  // With three arguments the scheme pass is skipped, so those cases log one sequence. A lone
  // scheme argument that is no valid link shows the window once per pass. Two links raise a null
  // charge-link event each but show once and keep the last, whose missing organisation is null.
  const LaunchCase cases[] = {
      {"flag then link: only the second-launch handler sees it",
       {kProgram, "--minimized", kLink},
       {"charge-link null", "show", "fullscreen on", "window-fullscreen true"},
       kLinkJson.c_str()},
      {"no arguments: shown, not full screen", {kProgram}, {"show"}, "null"},
      {"scheme name alone: ignored by the callback, window shown", {kProgram, "tarvo-billing"},
       {"show"}, "null"},
      {"empty charge path is not a link", {kProgram, "tarvo-billing://charge/"},
       {"show", "show"}, "null"},
      {"capital C is not a link", {kProgram, "tarvo-billing://Charge/x"}, {"show", "show"}, "null"},
      {"upper-case scheme on the raw argument does not qualify",
       {kProgram, "x", "TARVO-BILLING://charge/x"}, {"show"}, "null"},
      {"two links: the second wins",
       {kProgram, "tarvo-billing://charge/one", "tarvo-billing://refund/two?mode=prod"},
       {"charge-link null", "charge-link null", "show", "fullscreen on", "window-fullscreen true"},
       R"({"action":"refund","id":"two","org_id":null,"mode":"prod"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the log is cleared between cases; the two takes closing each case leave the slot empty
    // for the next.
    host.log.clear();
    second_launch(c.args);
    EXPECT_EQ(host.log, c.log);
    EXPECT_EQ(take(), c.taken);
    EXPECT_EQ(take(), "null");
  }
}

TEST_F(LinkHandlers, OpenedUrlsShowTheWindowEvenWhenEmpty) {
  commands::handle_opened_urls(context, {});
  EXPECT_EQ(host.log, Log{"show"});
  host.log.clear();
  commands::handle_opened_urls(context, {"tarvo-billing://charge/a", "https://example.com/"});
  EXPECT_EQ(host.log, (Log{"charge-link null", "show", "fullscreen on", "window-fullscreen true"}));
}

// Without a main window the link is still stored and announced; only the full-screen request and
// its event are left out.
TEST_F(LinkHandlers, WithoutWindowNothingGoesFullScreen) {
  host.window = false;
  commands::handle_opened_urls(context, {kLink});
  EXPECT_EQ(host.log, (Log{"charge-link null", "show"}));
  EXPECT_EQ(take(), kLinkJson);
}

TEST_F(LinkHandlers, PoisonedSlotDropsTheLinkButStillTellsThePage) {
  // Throwing while the guard holds the lock leaves the slot poisoned.
  try {
    auto guard = context.charge_link->lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(context.charge_link->poisoned());
  second_launch({kProgram, "--flag", kLink});
  EXPECT_EQ(host.log, (Log{"charge-link null", "show", "fullscreen on", "window-fullscreen true"}));
  EXPECT_EQ(take(), "null");
}

// A pending sign-in with a 32-character state and a 64-character verifier; a callback carrying
// that state sends the exchange, where the plus in the code arrives as a space and the redirect
// URI is the callback without its query. No charge-link event appears, just one show per pass.
TEST_F(LinkHandlers, NonLinkAddressesReachTheSignInCallback) {
  std::string state;
  {
    auto slot = context.pending->slot().lock();
    ASSERT_TRUE(slot.has_value());
    **slot = login::InFlight{{}, std::string(32, 'S'), std::string(64, 'V')};
    state = (**slot)->state;
  }
  auto outcome = [&] {
    auto slot = context.pending->slot().lock();
    return (**slot)->sender.get_future();
  }();
  second_launch({kProgram, "tarvo-billing://auth/callback?code=the+code&state=" + state});
  auto pairs = exchanged.get_future().get();
  EXPECT_EQ(pairs, (core::FormPairs{{"grant_type", "authorization_code"},
                                    {"code", "the code"},
                                    {"redirect_uri", "tarvo-billing://auth/callback"},
                                    {"code_verifier", std::string(64, 'V')}}));
  EXPECT_TRUE(outcome.get().has_value());
  EXPECT_EQ(host.log, (Log{"show", "show"}));
}

// Qualifying needs exactly one argument after the program, starting with the scheme name and a
// colon in any case; the bare name, another scheme, a flag before the link or no argument give
// nothing.
TEST(CurrentLinkFromArgs, OnlyOneArgumentOfOurScheme) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  } cases[] = {
      {{kProgram, kLink}, kLink},
      {{kProgram, "TARVO-BILLING://charge/x"}, "TARVO-BILLING://charge/x"},
      {{kProgram, "tarvo-billing:whatever"}, "tarvo-billing:whatever"},
      {{kProgram, "tarvo-billing"}, std::nullopt},
      {{kProgram, "https://charge/x"}, std::nullopt},
      {{kProgram, "--flag", kLink}, std::nullopt},
      {{kProgram}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::current_link_from_args(c.args), c.link);
}

}  // namespace
