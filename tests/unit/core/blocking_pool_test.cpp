#include "core/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A gate that jobs wait on, counting how many have arrived.
class Gate {
 public:
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  bool wait_arrived(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, 60s, [&] { return arrived_ >= n; });
  }
  int arrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrived_;
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool open_ = false;
};

// Polls a condition that the pool reaches on its own (threads retiring).
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 6000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(ThreadPool, LongJobsDoNotHoldUpLaterOnes) {
  core::ThreadPool pool(64, 30s);
  auto gate = std::make_shared<Gate>();
  const int waiting = 8;  // e.g. a sign-in wait, a payment, billing calls
  for (int i = 0; i < waiting; ++i) pool.spawn([gate] { gate->arrive_and_wait(); });
  // Every job runs at once: none queues behind the blocked ones.
  EXPECT_TRUE(gate->wait_arrived(waiting));
  EXPECT_EQ(pool.workers(), static_cast<std::size_t>(waiting));
  gate->open();
}

TEST(ThreadPool, BoundedByMaxWorkers) {
  core::ThreadPool pool(2, 30s);
  auto gate = std::make_shared<Gate>();
  for (int i = 0; i < 3; ++i) pool.spawn([gate] { gate->arrive_and_wait(); });
  ASSERT_TRUE(gate->wait_arrived(2));
  EXPECT_EQ(pool.workers(), 2u);
  EXPECT_EQ(gate->arrived(), 2);  // the third waits for a free worker
  gate->open();
  EXPECT_TRUE(gate->wait_arrived(3));
}

TEST(ThreadPool, IdleWorkersAreReusedThenRetire) {
  core::ThreadPool pool(64, 200ms);
  auto first = std::make_shared<Gate>();
  pool.spawn([first] { first->arrive_and_wait(); });
  ASSERT_TRUE(first->wait_arrived(1));
  first->open();

  // Once the worker is idle, the next job goes to it instead of a new thread.
  auto second = std::make_shared<Gate>();
  ASSERT_TRUE(eventually([&] { return pool.idle_workers() == 1; }));
  pool.spawn([second] { second->arrive_and_wait(); });
  ASSERT_TRUE(second->wait_arrived(1));
  EXPECT_EQ(pool.workers(), 1u);
  second->open();

  EXPECT_TRUE(eventually([&] { return pool.workers() == 0; }));
}

TEST(ThreadPool, ThrowingJobNeitherEndsTheProcessNorTheWorker) {
  core::ThreadPool pool(1, 30s);
  auto gate = std::make_shared<Gate>();
  pool.spawn([] { throw std::runtime_error("job failed"); });
  pool.spawn([] { throw 42; });
  pool.spawn([gate] { gate->arrive_and_wait(); });
  EXPECT_TRUE(gate->wait_arrived(1));
  gate->open();
}

TEST(ThreadPool, QueuedJobsStillRunAfterThePoolIsGone) {
  auto gate = std::make_shared<Gate>();
  auto done = std::make_shared<Gate>();
  {
    core::ThreadPool pool(1, 30s);
    pool.spawn([gate] { gate->arrive_and_wait(); });
    pool.spawn([done] { done->arrive_and_wait(); });
    ASSERT_TRUE(gate->wait_arrived(1));
  }
  gate->open();
  EXPECT_TRUE(done->wait_arrived(1));
  done->open();
}

}  // namespace

namespace {

// A share of two: two jobs hold workers, the rest wait in the share and hold
// none, so the pool still runs other work at once; released, they all run.
TEST(PoolShare, HoldsAtMostItsLimitOfWorkers) {
  core::ThreadPool pool(4, 30s);
  core::PoolShare share(pool, 2);
  Gate held;
  for (int i = 0; i < 5; ++i) share.spawn([&] { held.arrive_and_wait(); });
  ASSERT_TRUE(held.wait_arrived(2));
  EXPECT_EQ(share.running(), 2u);
  EXPECT_EQ(share.waiting(), 3u);

  // Two workers of four are free for work outside the share.
  Gate outside;
  for (int i = 0; i < 2; ++i) pool.spawn([&] { outside.arrive_and_wait(); });
  ASSERT_TRUE(outside.wait_arrived(2));
  EXPECT_EQ(held.arrived(), 2);  // the waiting ones did not take them
  outside.open();

  held.open();
  ASSERT_TRUE(held.wait_arrived(5));
  // Every job has returned (the gates outlive them) before the test ends.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((share.running() != 0 || pool.idle_workers() != pool.workers()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(share.running(), 0u);
  EXPECT_EQ(share.waiting(), 0u);
}

}  // namespace
