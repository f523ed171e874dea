#include "params/workers.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "platform/platform.h"

namespace params {

int default_threads() { return std::min(platform::usable_processors(), max_threads); }

struct Workers::Loop {
  const std::function<void(int, int)>* task;
  int count;
  int slice;
  std::atomic<int> next{0};

  void run() {
    for (;;) {
      const int begin = next.fetch_add(slice);
      if (begin >= count) return;
      (*task)(begin, std::min(count, begin + slice));
    }
  }
};

// A thread that the system refuses leaves the work to the others: the
// results do not depend on their number.
Workers::Workers(int threads) {
  try {
    for (int t = 1; t < threads; ++t) pool_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
  }
}

Workers::~Workers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : pool_) thread.join();
}

void Workers::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  unsigned seen = generation_;
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || (loop_ != nullptr && generation_ != seen); });
    if (stop_) return;
    seen = generation_;
    Loop* loop = loop_;
    ++inside_;
    lock.unlock();
    loop->run();
    lock.lock();
    if (--inside_ == 0) idle_.notify_all();
  }
}

void Workers::for_slices(int count, const std::function<void(int, int)>& task, int slice) {
  Loop loop{&task, count, slice};
  if (pool_.empty() || count <= slice) {
    loop.run();
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    loop_ = &loop;
    ++generation_;
  }
  wake_.notify_all();
  loop.run();
  // Every slice is taken; those that workers took may still be running.
  // A worker that has not come in yet finds no loop and waits again.
  std::unique_lock<std::mutex> lock(mutex_);
  loop_ = nullptr;
  idle_.wait(lock, [&] { return inside_ == 0; });
}

}  // namespace params
