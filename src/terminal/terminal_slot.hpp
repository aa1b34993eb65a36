#pragma once
// The slot that holds at most one loaded, connected copy of the card-terminal
// SDK. A terminal task holds the lock for a whole SDK operation (connection,
// payment with the customer's wait, refund) on a pool thread.
//
// The user-interface thread never waits for it:
//   connected()          reads a mirror of the slot content, never blocks;
//   unload_when_free()   unloads at once when the slot is free, otherwise
//                        marks the slot so that the running operation unloads
//                        the library as it releases the lock.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "core/result.hpp"

namespace terminal {

class SdkLibrary;  // a loaded SDK (terminal/sdk_library.hpp)

class TerminalSlot {
 public:
  class Guard;  // exclusive access to the library for one operation

  TerminalSlot();
  ~TerminalSlot();

  // Blocks until free; a poisoned slot gives the poisoned-lock text.
  core::Result<Guard> lock();

  // True while a library is loaded; false when poisoned. Never blocks.
  bool connected() const;

  // Never blocks. Fails only with the poisoned-lock text.
  core::Status unload_when_free();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace terminal
