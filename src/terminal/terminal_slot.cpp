#include "terminal/terminal_slot.hpp"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <random>

#include "core/poison_lock.hpp"
#include "terminal/cancel_flag.hpp"
#include "terminal/sdk_connection.hpp"
#include "terminal/sdk_library.hpp"

namespace terminal {
namespace {

// 128 random bits as hex: no two connections share an id, whichever process
// made them.
std::string new_connection_id() {
  static std::mutex mutex;
  static std::random_device device;
  std::lock_guard lock(mutex);
  std::string id;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
    id += part;
  }
  return id;
}

}  // namespace

// `mutex` is held only for a moment; "holding the slot" means owning `busy`.
// `library` is touched only by the owner of `busy`.
struct TerminalSlot::State {
  std::mutex mutex;
  std::condition_variable freed;
  bool busy = false;              // guarded by mutex
  bool poisoned = false;          // guarded by mutex
  bool unload_requested = false;  // guarded by mutex
  std::atomic<bool> holds_library{false};
  std::atomic<bool> poisoned_mirror{false};
  std::optional<SdkLibrary> library;
  std::string connection_id;  // of `library`; "" without one

  void set_library(std::optional<SdkLibrary> next) {
    std::optional<SdkLibrary> old = std::move(library);
    library = std::move(next);
    connection_id = library ? new_connection_id() : std::string();
    holds_library.store(library.has_value());
    if (old) unload_sdk(std::move(*old));
  }

  // Called by the owner of `busy`: honours unload requests that arrived while
  // it worked, then frees the slot.
  void release(bool poison) {
    // A cancel meant for this holder's operation ends with it.
    cancel_requested().store(false);
    std::unique_lock<std::mutex> lock(mutex);
    if (poison) {
      poisoned = true;
      poisoned_mirror.store(true);
    }
    while (unload_requested && !poisoned) {
      unload_requested = false;
      lock.unlock();
      set_library(std::nullopt);
      lock.lock();
    }
    busy = false;
    lock.unlock();
    freed.notify_one();
  }
};

TerminalSlot::Guard::Guard(TerminalSlot::State* state)
    : state_(state), exceptions_(std::uncaught_exceptions()) {}

TerminalSlot::Guard::Guard(Guard&& other) noexcept
    : state_(other.state_), exceptions_(other.exceptions_) {
  other.state_ = nullptr;
}

TerminalSlot::Guard::~Guard() {
  if (state_) state_->release(std::uncaught_exceptions() > exceptions_);
}

SdkLibrary* TerminalSlot::Guard::library() {
  return state_->library ? &*state_->library : nullptr;
}

const std::string& TerminalSlot::Guard::connection_id() const { return state_->connection_id; }

void TerminalSlot::Guard::store(SdkLibrary library) { state_->set_library(std::move(library)); }

void TerminalSlot::Guard::unload() { state_->set_library(std::nullopt); }

TerminalSlot::TerminalSlot() : state_(std::make_unique<State>()) {}

TerminalSlot::~TerminalSlot() {
  if (state_ && state_->library) unload_sdk(std::move(*state_->library));
}

base::Result<TerminalSlot::Guard> TerminalSlot::lock() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->freed.wait(lock, [&] { return !state_->busy || state_->poisoned; });
  if (state_->poisoned) {
    lock.unlock();
    state_->freed.notify_one();  // pass the news on to the next waiter
    return base::fail(core::kPoisonedLock);
  }
  state_->busy = true;
  lock.unlock();
  // A cancel that came after the last holder let go reached no operation.
  cancel_requested().store(false);
  return Guard(state_.get());
}

bool TerminalSlot::connected() const {
  return state_->holds_library.load() && !state_->poisoned_mirror.load();
}

base::Status TerminalSlot::unload_when_free() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->poisoned) return base::fail(core::kPoisonedLock);
    if (state_->busy) {
      state_->unload_requested = true;
      return {};
    }
    state_->busy = true;
  }
  Guard guard(state_.get());
  guard.unload();
  return {};
}

}  // namespace terminal
