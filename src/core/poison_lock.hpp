#pragma once
// A mutex-guarded value that is poisoned when a holder leaves by an
// exception. A poisoned lock reads as empty; code that must change the value
// fails with kPoisonedLock.
//
//   PoisonLock<std::optional<Session>> slot;
//   auto guard = slot.lock();              // base::Result<Guard>
//   if (!guard) return base::fail(guard.error());
//   **guard = new_value;
//
#include <exception>
#include <mutex>
#include <optional>

#include "base/result.hpp"

namespace core {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(other.owner_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {
      other.owner_ = nullptr;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      // Leaving while an exception unwinds through the holder poisons the lock.
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class PoisonLock;
    Guard(PoisonLock* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonLock() = default;
  explicit PoisonLock(T initial) : value_(std::move(initial)) {}

  // Blocks until the lock is free. A poisoned lock gives kPoisonedLock.
  base::Result<Guard> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_) return base::fail(kPoisonedLock);
    return Guard(this, std::move(l));
  }

  // Never blocks: nothing when the lock is held elsewhere, kPoisonedLock when poisoned.
  std::optional<base::Result<Guard>> try_lock() {
    std::unique_lock<std::mutex> l(mutex_, std::try_to_lock);
    if (!l.owns_lock()) return std::nullopt;
    if (poisoned_) return base::Result<Guard>(base::fail(kPoisonedLock));
    return base::Result<Guard>(Guard(this, std::move(l)));
  }

  bool poisoned() const {
    std::lock_guard<std::mutex> l(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace core
