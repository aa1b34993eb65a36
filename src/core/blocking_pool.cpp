/*
 * Detached workers and the pool share one ThreadPoolState through shared_ptr, so it outlives the
 * ThreadPool object. spawn queues the job, then wakes an idle worker or starts a new thread.
 * Workers take jobs until the queue is empty, then wait up to idle_timeout. A PoolShare counts its
 * running jobs, and each job it hands to the pool runs the share's waiting jobs after it on the
 * same worker.
 */
#include "core/blocking_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace core {

struct detail::ThreadPoolState {
  std::size_t max_workers;
  std::chrono::milliseconds idle_timeout;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  std::size_t workers = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

namespace {

void run_worker(std::shared_ptr<detail::ThreadPoolState> state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    if (!state->queue.empty()) {
      std::function<void()> job = std::move(state->queue.front());
      state->queue.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A failing job must not end the process; its owner reports failures itself.
      }
      // A capture's destructor thus runs with the mutex released, so it can call back into the
      // pool without deadlocking.
      job = nullptr;  // release captures outside the lock
      lock.lock();
      continue;
    }
    // Stopping is checked only once the queue is empty, so jobs queued before destruction still
    // run.
    if (state->stopping) break;
    ++state->idle;
    bool woken = state->wake.wait_for(lock, state->idle_timeout, [&] {
      return !state->queue.empty() || state->stopping;
    });
    --state->idle;
    // wait_for with a predicate returns false only when the timeout passed with no job and no stop
    // request.
    if (!woken) break;  // idle too long: retire
  }
  --state->workers;
}

}  // namespace

ThreadPool::ThreadPool(std::size_t max_workers, std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<detail::ThreadPoolState>()) {
  state_->max_workers = max_workers == 0 ? 1 : max_workers;
  state_->idle_timeout = idle_timeout;
}

// No thread is joined: idle workers wake and exit, busy ones drain the queue and then exit.
ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
}

void ThreadPool::spawn(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->queue.push_back(std::move(job));
  // Enough idle workers wait for every queued job, this one included; e.g. 2 idle with 2 queued
  // means one notify is enough and no thread is started.
  if (state_->idle >= state_->queue.size()) {
    lock.unlock();
    state_->wake.notify_one();
    return;
  }
  if (state_->workers >= state_->max_workers) return;  // taken by the next free worker
  try {
    std::thread(run_worker, state_).detach();
    // The count is raised while the mutex is still held, and the new worker locks that mutex
    // first, so its final decrement cannot come before this increment.
    ++state_->workers;
  } catch (const std::system_error&) {
    // With no worker alive, nothing would ever run the queued job, so it is removed and the error
    // rethrown.
    if (state_->workers == 0) {
      state_->queue.pop_back();
      throw;
    }
    // Otherwise a running worker takes the job when it is free.
  }
}

std::size_t ThreadPool::workers() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->workers;
}

std::size_t ThreadPool::idle_workers() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->idle;
}

struct detail::PoolShareState {
  std::size_t limit;
  mutable std::mutex mutex;
  std::deque<std::function<void()>> queue;
  std::size_t running = 0;
};

namespace {

// Runs `job`, then every job that waited in the share meanwhile, on this
// worker; gives the share's place back when none is left.
void run_in_share(const std::shared_ptr<detail::PoolShareState>& state, std::function<void()> job) {
  for (;;) {
    try {
      job();
    } catch (...) {
      // As on the pool: the job's owner reports its own failures.
    }
    job = nullptr;
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->queue.empty()) {
      --state->running;
      return;
    }
    job = std::move(state->queue.front());
    state->queue.pop_front();
  }
}

}  // namespace

PoolShare::PoolShare(BlockingPool& pool, std::size_t limit)
    : pool_(pool), state_(std::make_shared<detail::PoolShareState>()) {
  // A limit of 0 is treated as 1.
  state_->limit = limit == 0 ? 1 : limit;
}

void PoolShare::spawn(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // While the share is full the job only waits in the share's queue and holds no pool worker.
    if (state_->running >= state_->limit) {
      state_->queue.push_back(std::move(job));
      return;
    }
    ++state_->running;
  }
  try {
    // The lambda holds the share's state by shared_ptr, so the PoolShare may be destroyed while it
    // runs.
    pool_.spawn([state = state_, job = std::move(job)]() mutable { run_in_share(state, std::move(job)); });
  } catch (...) {
    // The slot taken above is given back, so a failed start does not shrink the share for good.
    std::lock_guard<std::mutex> lock(state_->mutex);
    --state_->running;
    throw;
  }
}

std::size_t PoolShare::running() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->running;
}

std::size_t PoolShare::waiting() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->queue.size();
}

std::unique_ptr<BlockingPool> make_thread_pool(std::size_t max_workers) {
  return std::make_unique<ThreadPool>(max_workers, std::chrono::seconds(30));
}

}  // namespace core
