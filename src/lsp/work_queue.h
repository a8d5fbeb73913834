// Work handed from one thread to another, in order: the reader's messages to the dispatcher,
// the documents to check to the checker.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace folixa::lsp {

template <typename Item>
class WorkQueue {
 public:
  void post(Item item) {
    post_unless(std::move(item), [](const Item& /*queued*/) { return false; });
  }
  // Adds `item` unless `already(queued)` holds for an item still queued.
  template <typename Already>
  void post_unless(Item item, Already&& already) {
    {
      const std::lock_guard lock(mutex_);
      for (const Item& queued : items_) {
        if (already(queued)) return;
      }
      items_.push_back(std::move(item));
    }
    wake_.notify_one();
  }
  // No more items are coming: take() hands out those queued, then nothing.
  void close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_one();
  }
  // The next item, waiting for one; nullopt once the queue is closed and empty.
  std::optional<Item> take() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> items_;
  bool closed_ = false;
};

}  // namespace folixa::lsp
