#pragma once
// A ShellHost that records what the core asks of the window and the page,
// and queues posted work until the test (playing the UI thread) runs it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/shell_host.hpp"

namespace testing_support {

class RecordingHost : public core::ShellHost {
 public:
  bool window = true;        // whether "main" exists
  bool maximized = false;
  bool fullscreen = false;
  std::vector<std::string> log;  // window requests and events, in order

  bool has_main_window() const override { return window; }
  void show_main_window() override { log.push_back("show"); }
  void hide_main_window() override { log.push_back("hide"); }
  void set_fullscreen(bool on) override {
    fullscreen = on;
    log.push_back(on ? "fullscreen on" : "fullscreen off");
  }
  bool is_maximized() const override { return maximized; }
  void set_maximized(bool on) override {
    maximized = on;
    log.push_back(on ? "maximize" : "restore");
  }
  void emit_event(const std::string& name, const base::Json& payload) override {
    log.push_back("event " + name + " " + payload.dump());
  }
  void quit(int status) override { log.push_back("quit " + std::to_string(status)); }

  void post_to_ui(std::function<void()> fn) override {
    // Notify under the lock: the waiting test may destroy the host as soon
    // as it can take the job.
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(fn));
    cv_.notify_all();
  }

  // Waits (generously) for one posted job and runs it on the calling thread.
  bool run_one_posted(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cv_.wait_for(lock, limit, [&] { return !posted_.empty(); })) return false;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    fn();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace testing_support
