#include "shell/ui/page_rest.hpp"

#include <QEvent>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "platform/process_guard.hpp"

namespace shell {
namespace {

int delay_from_environment(const char* variable, int fallback) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return fallback;
  try {
    std::size_t used = 0;
    const long value = std::stol(text, &used);
    if (used != std::char_traits<char>::length(text) || value < 0 || value > 86'400'000) {
      return fallback;
    }
    return static_cast<int>(value);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

PageRest::PageRest(QWebEnginePage* page, QWidget* window, std::function<bool()> terminal_busy,
                   QObject* parent)
    : QObject(parent),
      page_(page),
      window_(window),
      terminal_busy_(std::move(terminal_busy)),
      freeze_after_ms_(delay_from_environment(kFreezeAfterVariable, kFreezeAfterMs)),
      discard_after_ms_(delay_from_environment(kDiscardAfterVariable, kDiscardAfterMs)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &PageRest::step);
  if (window_) window_->installEventFilter(this);
  // A new document (the first load, or a discarded page loading again) has
  // said nothing yet and listens to nothing yet.
  connect(page_, &QWebEnginePage::loadStarted, this, [this] {
    listened_.clear();
    resting_ = false;
    reconsider();
  });
}

bool PageRest::may_rest() const {
  return page_ && window_ && !window_->isVisible() && resting_ &&
         !(terminal_busy_ && terminal_busy_());
}

void PageRest::set_resting(bool resting) {
  resting_ = resting;
  if (resting) woken_from_discard_ = false;
  reconsider();
}

bool PageRest::discarded() const {
  return page_ && page_->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
}

void PageRest::wake() {
  timer_.stop();
  if (page_ && page_->lifecycleState() != QWebEnginePage::LifecycleState::Active) {
    page_->setLifecycleState(QWebEnginePage::LifecycleState::Active);
  }
  reconsider();
}

void PageRest::reconsider() {
  if (!may_rest()) {
    timer_.stop();
    return;
  }
  if (timer_.isActive()) return;
  switch (page_->lifecycleState()) {
    case QWebEnginePage::LifecycleState::Active:
      timer_.start(freeze_after_ms_);
      break;
    case QWebEnginePage::LifecycleState::Frozen:
      timer_.start(discard_after_ms_);
      break;
    case QWebEnginePage::LifecycleState::Discarded:
      break;
  }
}

void PageRest::step() {
  if (!may_rest()) return;
  switch (page_->lifecycleState()) {
    case QWebEnginePage::LifecycleState::Active:
      page_->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
      break;
    case QWebEnginePage::LifecycleState::Frozen:
      held_.clear();
      listened_.clear();
      woken_from_discard_ = true;
      page_->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
      // The page's process is gone; the heap it used on this side goes
      // back to the system once the engine has let go of it. The code this
      // process holds in memory stays: given back, it would come back from
      // disk on the next link, some tens of milliseconds at the counter for
      // a few megabytes.
      QTimer::singleShot(kGiveBackAfterMs, this, [this] {
        if (discarded()) platform::give_back_free_memory();
      });
      break;
    case QWebEnginePage::LifecycleState::Discarded:
      break;
  }
  reconsider();
}

bool PageRest::hold(const QString& name, const QString& payload_json) {
  for (auto it = held_.begin(); it != held_.end();) {
    it = it->age.hasExpired(kHoldMs) ? held_.erase(it) : std::next(it);
  }
  if (!discarded() && !(woken_from_discard_ && !listened_.contains(name))) return false;
  Held held;
  held.payload = payload_json;
  held.age.start();
  held_.insert(name, held);
  return true;
}

void PageRest::listening(const QString& name, const Send& send) {
  listened_.insert(name);
  const auto it = held_.find(name);
  if (it == held_.end()) return;
  const Held held = *it;
  held_.erase(it);
  if (!held.age.hasExpired(kHoldMs)) send(name, held.payload);
}

bool PageRest::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    if (event->type() == QEvent::Show) wake();
    if (event->type() == QEvent::Hide) reconsider();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace shell
