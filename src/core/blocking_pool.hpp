#pragma once
// The pool that runs every slow job (browser wait, HTTP exchange, SDK call).
// It grows on demand up to a large bound, so a 300-second sign-in wait, a
// payment waiting for the customer and several billing calls never queue
// behind each other; idle workers are reused and retire after a while.
//
// A PoolShare is a small share of that pool for jobs that an outside party
// can keep waiting (the page's own billing calls): at most its limit of them
// hold a worker at once, the others wait in the share's own queue and hold
// none, so however many never end, the rest of the pool stays free for the
// money path.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace core {

namespace detail {
struct ThreadPoolState;
}

class BlockingPool {
 public:
  virtual ~BlockingPool() = default;
  virtual void spawn(std::function<void()> job) = 0;
};

// The program's pool: starts no thread until needed, at most max_workers.
std::unique_ptr<BlockingPool> make_thread_pool(std::size_t max_workers = 64);

// The pool behind make_thread_pool. A job goes to an idle worker, else to a
// new one while fewer than max_workers exist, else it waits for the next
// free worker. A job's exception is swallowed. Workers idle for
// idle_timeout end. Destroying the pool lets running and queued jobs finish
// on their threads.
class ThreadPool final : public BlockingPool {
 public:
  ThreadPool(std::size_t max_workers, std::chrono::milliseconds idle_timeout);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Throws std::system_error only when no thread can be started at all.
  void spawn(std::function<void()> job) override;
  std::size_t workers() const;       // threads alive now
  std::size_t idle_workers() const;  // of those, waiting for a job

 private:
  std::shared_ptr<detail::ThreadPoolState> state_;
};

namespace detail {
struct PoolShareState;
}

// At most `limit` jobs of the share run at once, each on a worker of `pool`;
// a job given while the share is full waits, in order, and runs on the
// worker of a job of the share that ended. The pool must outlive the share's
// jobs; the share itself may be destroyed while they run (they finish, and
// those still waiting run after them).
class PoolShare final : public BlockingPool {
 public:
  PoolShare(BlockingPool& pool, std::size_t limit);
  PoolShare(const PoolShare&) = delete;
  PoolShare& operator=(const PoolShare&) = delete;

  // Throws what the pool's spawn throws when the share had room but no
  // worker could be had; the job is then dropped.
  void spawn(std::function<void()> job) override;
  std::size_t running() const;  // jobs holding a worker now
  std::size_t waiting() const;  // jobs queued in the share

 private:
  BlockingPool& pool_;
  std::shared_ptr<detail::PoolShareState> state_;
};

}  // namespace core
