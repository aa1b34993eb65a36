// The stretched serial read's state machine, driven by a scripted stand-in
// for BTSerial's SerialPortRead and a queue counter the script moves.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "terminal/timeout_adjustment.hpp"

namespace {

using terminal::timeout::kTimedOut;

// What one call of the real read does: its answer, then the queue count and
// the cancel flag as the call leaves them.
struct Slice {
  // The default is a silent slice: no bytes, and the call times out.
  int answer = kTimedOut;
  // Written to the queue counter that the stretched read watches for stalls.
  std::uint32_t queue_after = 0;
  bool cancel_after = false;
};

struct Script {
  std::vector<Slice> slices;  // past the end: kTimedOut, nothing changes
  std::vector<int> timeouts;  // the time-out of every call, in order
  std::atomic<std::uint32_t> queue{0};
  std::atomic<bool> cancel{false};
  std::vector<std::string> log;
};

// scripted_read has the real read's plain signature and no context, so it reaches the running
// test's script through this pointer; each test sets it first and clears it last.
Script* script = nullptr;

// Records each time-out asked for, then replays the next slice; a positive answer fills the buffer
// with 0x5A so the test can see bytes reach the caller.
int scripted_read(unsigned char* buffer, int length, int timeout_ms) {
  size_t call = script->timeouts.size();
  script->timeouts.push_back(timeout_ms);
  // Past the script every call times out and leaves the queue and cancel as they were, like a
  // terminal gone silent.
  if (call >= script->slices.size()) return kTimedOut;
  const Slice& slice = script->slices[call];
  if (slice.answer > 0) std::fill(buffer, buffer + length, 0x5A);
  script->queue = slice.queue_after;
  if (slice.cancel_after) script->cancel = true;
  return slice.answer;
}

// The logger given to the context; it gathers each message in order.
void record(std::string_view message) noexcept { script->log.emplace_back(message); }

struct Case {
  const char* title;
  int length;
  int timeout;
  std::vector<Slice> slices;
  bool cancel_before = false;
  int answer;
  size_t calls;
  int call_timeout;  // of every call
  std::vector<std::string> log;
};

// n silent slices, each leaving the given count in the queue; quiet(10, 12) is ten time-outs with
// 12 bytes waiting.
std::vector<Slice> quiet(int n, std::uint32_t queue = 0) { return std::vector<Slice>(n, {kTimedOut, queue}); }

// Concatenates the parts in argument order through a fold expression.
template <class... Parts>
std::vector<Slice> join(Parts... parts) {
  std::vector<Slice> all;
  (all.insert(all.end(), parts.begin(), parts.end()), ...);
  return all;
}

const std::string kLen10 = "SerialPortRead len=10";
const std::string kLen40 = "SerialPortRead len=40";

// Only time-outs from 1000 up to below 180000 ms are stretched, into 1000 ms slices, at most 180
// of them. A cancel is checked after each slice, so a cancel set during the third slice reports
// 3000 ms. Anything else, including 0 and -1 read as unsigned, is one call with its own time-out
// that ignores a set cancel.
const Case kCases[] = {
    {"below the range goes straight, deaf to a set cancel", 10, 500, {{kTimedOut}}, true,
     kTimedOut, 1, 500, {kLen10 + " timeout=500 ms -> 500 ms"}},
    {"999 goes straight", 10, 999, {{10}}, false, 10, 1, 999,
     {kLen10 + " timeout=999 ms -> 999 ms"}},
    {"180000 goes straight", 10, 180000, {{10}}, false, 10, 1, 180000,
     {kLen10 + " timeout=180000 ms -> 180000 ms"}},
    {"180001 goes straight", 10, 180001, {{10}}, false, 10, 1, 180001,
     {kLen10 + " timeout=180001 ms -> 180001 ms"}},
    {"0 goes straight", 10, 0, {}, false, kTimedOut, 1, 0, {kLen10 + " timeout=0 ms -> 0 ms"}},
    {"a negative time-out compares as unsigned and goes straight", 10, -1, {}, false, kTimedOut,
     1, -1, {kLen10 + " timeout=-1 ms -> -1 ms"}},
    {"1000 is stretched: data in the third slice ends it", 10, 1000,
     join(quiet(2), std::vector<Slice>{{10}}), false, 10, 3, 1000,
     {kLen10 + " timeout=1000 ms -> 180000 ms"}},
    {"nothing at all: 180 slices, then the final time-out", 10, 5000, {}, false, kTimedOut, 180,
     1000, {kLen10 + " timeout=5000 ms -> 180000 ms", kLen10 + " esgotou 180000 ms sem resposta"}},
    {"a cancel ends the read after the running slice", 10, 2000,
     join(quiet(2), std::vector<Slice>{{kTimedOut, 0, true}}), false, kTimedOut, 3, 1000,
     {kLen10 + " timeout=2000 ms -> 180000 ms", kLen10 + " cancelado no app após 3000 ms"}},
    {"a cancel set before a stretched read ends it after one slice", 10, 2000, {}, true,
     kTimedOut, 1, 1000,
     {kLen10 + " timeout=2000 ms -> 180000 ms", kLen10 + " cancelado no app após 1000 ms"}},
    {"12 of 40 and no more: four checks, then the incomplete answer", 40, 3000, quiet(10, 12),
     false, kTimedOut, 4, 1000,
     {kLen40 + " timeout=3000 ms -> 180000 ms",
      kLen40 + " resposta incompleta (12 bytes) — maquininha encerrou"}},
    {"a queue that moves restarts the stall count", 40, 3000,
     join(quiet(3, 12), quiet(10, 20)), false, kTimedOut, 7, 1000,
     {kLen40 + " timeout=3000 ms -> 180000 ms",
      kLen40 + " resposta incompleta (20 bytes) — maquininha encerrou"}},
    {"a growing queue is no stall; the answer completes it", 40, 3000,
     join(std::vector<Slice>{{kTimedOut, 10}, {kTimedOut, 20}, {kTimedOut, 30}, {kTimedOut, 39},
                             {kTimedOut, 39}, {kTimedOut, 39}, {40}}),
     false, 40, 7, 1000, {kLen40 + " timeout=3000 ms -> 180000 ms"}},
    {"a full queue (not below the length) is no stall", 40, 3000,
     join(quiet(6, 40), std::vector<Slice>{{40}}), false, 40, 7, 1000,
     {kLen40 + " timeout=3000 ms -> 180000 ms"}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }

class StretchedRead : public testing::TestWithParam<Case> {};

TEST_P(StretchedRead, FollowsTheSlicesToTheExpectedEnd) {
  const Case& c = GetParam();
  Script s;
  s.slices = c.slices;
  s.cancel = c.cancel_before;
  script = &s;
  terminal::timeout::TimeoutList seen;
  // The context links the read to the script: the real read, the cancel flag and queue counter it
  // watches, the list of time-outs already logged, and the logger.
  const terminal::timeout::ReadContext context{&scripted_read, s.cancel, s.queue, seen, &record};
  std::vector<unsigned char> buffer(c.length);

  EXPECT_EQ(terminal::timeout::stretched_read(context, buffer.data(), c.length, c.timeout),
            c.answer);
  // Four slices in a row that leave the same count below the length end the read. With 12 of 40 it
  // stops at call 4; 12 three times and then 20 restarts the count and ends at call 7; 39 three
  // times, or a full 40, never stall.
  EXPECT_EQ(s.timeouts.size(), c.calls);
  // A straight read keeps its own time-out; each slice of a stretched one asks for 1000 ms.
  for (int t : s.timeouts) EXPECT_EQ(t, c.call_timeout);
  EXPECT_EQ(s.log, c.log);
  if (c.answer > 0) EXPECT_EQ(buffer.front(), 0x5A) << "the real read's bytes reach the caller";
  // Cleared so a later test cannot reach this stack-held script.
  script = nullptr;
}

// Turns a title into CamelCase from its letters and digits, as gtest names need; "999 goes
// straight" becomes "999GoesStraight".
INSTANTIATE_TEST_SUITE_P(Cases, StretchedRead, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           bool upper = true;
                           for (const char* p = info.param.title; *p; ++p) {
                             if (!std::isalnum(static_cast<unsigned char>(*p))) {
                               upper = true;
                               continue;
                             }
                             name += upper ? static_cast<char>(std::toupper(*p)) : *p;
                             upper = false;
                           }
                           return name;
                         });

TEST(StretchedReadLog, EachTimeoutIsLoggedOnceAndABrokenListSkipsTheLine) {
  Script s;
  script = &s;
  terminal::timeout::TimeoutList seen;
  const terminal::timeout::ReadContext context{&scripted_read, s.cancel, s.queue, seen, &record};
  // Four slices answering one byte, so each of the four reads returns after a single call.
  s.slices.assign(4, Slice{1});
  unsigned char byte = 0;
  // 500 is asked for three times but logged once; 700 is logged once.
  for (int timeout : {500, 500, 700, 500}) terminal::timeout::stretched_read(context, &byte, 1, timeout);
  EXPECT_EQ(s.log, (std::vector<std::string>{"SerialPortRead len=1 timeout=500 ms -> 500 ms",
                                             "SerialPortRead len=1 timeout=700 ms -> 700 ms"}));

  // Throwing while holding the list's lock leaves it poisoned, which the next line checks.
  try {
    auto held = seen.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(seen.poisoned());
  s.log.clear();
  // Calls 1 to 4 used up the script so far, so the fifth call needs a slice of its own.
  s.slices.push_back(Slice{1});
  // With the list poisoned the read still returns its byte, but no time-out line is logged.
  EXPECT_EQ(terminal::timeout::stretched_read(context, &byte, 1, 900), 1);
  EXPECT_TRUE(s.log.empty());
  script = nullptr;
}

// The operator's screen tells a terminal that never answered a payment's
// request from a customer at the card prompt by these: a read that brings
// bytes (through the SDK's own short wait or a stretched one) marks the
// terminal heard; reads that time out, however long, do not.
TEST(StretchedReadHeard, OnlyBytesMarkTheTerminalHeard) {
  struct Read {
    const char* title;
    int timeout;
    std::vector<Slice> slices;
    bool heard;
  };
  // Only the two reads that bring 40 bytes, straight or late in a stretch, set heard; time-outs,
  // even a cancelled stretch of three slices, leave it false.
  const std::vector<Read> reads = {
      {"the SDK's own short wait, timed out", 500, {{kTimedOut, 0}}, false},
      {"a stretched wait cancelled with nothing in", 3000,
       {{kTimedOut, 0}, {kTimedOut, 0}, {kTimedOut, 0, true}}, false},
      {"the SDK's own short wait brings the acknowledgement", 500, {{40}}, true},
      {"a stretched wait brings the answer late", 3000,
       join(std::vector<Slice>(2, Slice{kTimedOut, 0}), std::vector<Slice>{{40}}), true},
  };
  for (const Read& r : reads) {
    Script s;
    s.slices = r.slices;
    script = &s;
    terminal::timeout::TimeoutList seen;
    std::atomic<bool> heard{false};
    terminal::timeout::ReadContext context{&scripted_read, s.cancel, s.queue, seen, &record};
    // heard is optional and set after construction, so this context is not const.
    context.heard = &heard;
    std::vector<unsigned char> buffer(40);
    terminal::timeout::stretched_read(context, buffer.data(), 40, r.timeout);
    EXPECT_EQ(heard.load(), r.heard) << r.title;
    script = nullptr;
  }
}

TEST(StretchedReadLog, WithoutARealReadItAnswersTheTimeoutCode) {
  std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> queue{0};
  terminal::timeout::TimeoutList seen;
  // No real read is given and the logger drops every message; the stretched 2000 ms time-out must
  // still end in kTimedOut.
  const terminal::timeout::ReadContext context{nullptr, cancel, queue, seen,
                                               [](std::string_view) noexcept {}};
  unsigned char byte = 0;
  EXPECT_EQ(terminal::timeout::stretched_read(context, &byte, 1, 2000), kTimedOut);
}

}  // namespace
