/*
 * Tests core::PoisonLock, whose guards dereference to the protected value. A holder that leaves by
 * exception poisons the lock, after which lock() and try_lock() return the poisoned error instead
 * of a guard, on every thread. A guard taken while an unrelated exception unwinds does not poison
 * it, and try_lock tells busy (no value) apart from poisoned (a value holding an error).
 */
#include "core/poison_lock.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using Lock = core::PoisonLock<std::optional<int>>;

// The guard is destroyed while the exception leaves its scope, which is what poisons the lock;
// catching it here lets the test continue.
void throw_while_holding(Lock& lock) {
  try {
    auto guard = lock.lock();
    ASSERT_TRUE(guard);
    **guard = 7;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

TEST(PoisonLock, HolderLeavingNormallyKeepsTheLockUsable) {
  Lock lock;
  {
    auto guard = lock.lock();
    ASSERT_TRUE(guard);
    **guard = 1;
  }
  {
    auto again = lock.lock();
    ASSERT_TRUE(again);
    EXPECT_EQ(**again, 1);
  }
  EXPECT_FALSE(lock.poisoned());
}

TEST(PoisonLock, HolderThrowingPoisonsTheLock) {
  Lock lock;
  throw_while_holding(lock);
  EXPECT_TRUE(lock.poisoned());

  auto guard = lock.lock();
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error(), "poisoned lock: another task failed inside");

  auto tried = lock.try_lock();
  // The outer optional says whether the lock was free; the inner result then carries the poison
  // error.
  ASSERT_TRUE(tried.has_value());  // not busy, but poisoned
  ASSERT_FALSE(*tried);
  EXPECT_EQ(tried->error(), core::kPoisonedLock);
}

TEST(PoisonLock, GuardTakenDuringUnwindingIsNotBlamed) {
  // A destructor that takes the lock while an unrelated exception unwinds
  // must not poison it.
  Lock lock;
  struct TakesLock {
    Lock& lock;
    ~TakesLock() {
      auto guard = lock.lock();
      if (guard) **guard = 3;
    }
  };
  try {
    TakesLock t{lock};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(lock.poisoned());
}

TEST(PoisonLock, TryLockReportsBusyWithoutBlocking) {
  Lock lock;
  auto held = lock.lock();
  ASSERT_TRUE(held);
  std::optional<bool> busy;
  // Runs on another thread because this thread already holds the guard.
  std::thread([&] { busy = !lock.try_lock().has_value(); }).join();
  EXPECT_EQ(busy, true);
}

TEST(PoisonLock, PoisoningFromAnotherThreadIsSeenEverywhere) {
  Lock lock;
  std::thread([&] { throw_while_holding(lock); }).join();
  EXPECT_FALSE(lock.lock());
}

}  // namespace
