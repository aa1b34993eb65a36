#pragma once
// The pool that runs every slow job (browser wait, HTTP exchange, SDK call).
// It grows on demand up to a large bound, so a 300-second sign-in wait, a
// payment waiting for the customer and several billing calls never queue
// behind each other; idle workers are reused and retire after a while.
#include <cstddef>
#include <functional>
#include <memory>

namespace core {

class BlockingPool {
 public:
  virtual ~BlockingPool() = default;
  virtual void spawn(std::function<void()> job) = 0;
};

// The program's pool: starts no thread until needed, at most max_workers.
std::unique_ptr<BlockingPool> make_thread_pool(std::size_t max_workers = 64);

}  // namespace core
