#pragma once
// The worker-to-window message queue: unbounded, first in first out, safe to
// fill from any thread. The window's pump takes what is waiting.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace lw {

// kind is "log", "status", "error" or "done"; the pump drops any other kind.
struct QueueMessage {
  std::string kind;
  std::string text;
  friend bool operator==(const QueueMessage&, const QueueMessage&) = default;
};

class MessageQueue {
 public:
  void put(std::string kind, std::string text) {
    std::lock_guard lock(mutex_);
    items_.push_back({std::move(kind), std::move(text)});
  }
  // Everything waiting, in order; never blocks for new messages.
  std::vector<QueueMessage> take_all() {
    std::lock_guard lock(mutex_);
    std::vector<QueueMessage> out(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
    items_.clear();
    return out;
  }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<QueueMessage> items_;
};

}  // namespace lw
