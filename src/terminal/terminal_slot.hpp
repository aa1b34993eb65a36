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
//
//   pool thread:  lock() ─► clear the cancel flag ─► Guard ── SDK calls
//                 ─► ~Guard: clear the cancel flag, pending unload?
//                              └─ unload_sdk, then free
//   UI thread:    unload_when_free() ── free? unload now : mark pending
//
// Every library stored is a new connection of the SDK to the terminal and
// gets a new connection id, unique across starts of the program: an entry
// begun on one connection and judged on the same one knows that the terminal
// kept its memory in between (the SDK would have lost the line otherwise).
//
// The SDK's cancel flag (cancel_flag.hpp) belongs to whoever holds the slot:
// the holder's operation is the only one a cancel can reach, and the flag is
// cleared as the slot is taken and as it is released, before anyone else can
// take it, so a late cancel never reaches the next holder and the next
// holder's cancel is never cleared by the one before.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace terminal {

class SdkLibrary;  // a loaded SDK (terminal/sdk_library.hpp)

class TerminalSlot {
 private:
  struct State;

 public:
  // Exclusive access to the slot for one operation. Leaving by an exception
  // poisons the slot.
  class Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

    SdkLibrary* library();         // nullptr when the slot is empty
    // The id of the held library's connection ("" when the slot is empty).
    const std::string& connection_id() const;
    void store(SdkLibrary library);  // replaces (and unloads) any held library
    void unload();                 // unload_sdk the held library, empty the slot

   private:
    friend class TerminalSlot;
    explicit Guard(TerminalSlot::State* state);
    TerminalSlot::State* state_;
    int exceptions_;
  };

  TerminalSlot();
  ~TerminalSlot();

  // Blocks until free; a poisoned slot gives the poisoned-lock text.
  base::Result<Guard> lock();

  // True while a library is loaded; false when poisoned. Never blocks.
  bool connected() const;

  // Never blocks for an SDK operation (an unload of a free slot runs at
  // once). Fails only with the poisoned-lock text.
  base::Status unload_when_free();

 private:
  std::unique_ptr<State> state_;
};

}  // namespace terminal
