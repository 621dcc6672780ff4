/*
 * Hands out numbered parts of a job through a shared atomic counter, so a thread that finishes
 * early takes the next part. inParts keeps the queue on its stack, starts helpers, works as worker
 * 0 itself, joins the helpers and then rethrows a kept failure. inRangeParts cuts an item count
 * into one range per thread and runs them through inParts.
 */
#include "libapiset/parallel_parts.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

// A build without threads (a browser's, unless built for them) does every part on the caller.
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
#include <thread>
#define APISET_WITH_THREADS 1
#endif

namespace apiset {

namespace {

// What the threads of one call share.
class PartQueue {
 public:
  PartQueue(std::size_t parts, const std::function<void(std::size_t, std::size_t)>& work)
      : parts_(parts), work_(work) {}

  void runAsWorker(std::size_t worker) {
    for (std::size_t part = next_++; part < parts_ && !stopped_; part = next_++) {
      try {
        work_(part, worker);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(guard_);
        // Workers can fail at the same time: under the lock one exception is kept and later ones
        // are dropped.
        if (!failure_) failure_ = std::current_exception();
        stopped_ = true;
      }
    }
  }

  // Reads failure_ without the lock, so the helpers must be joined first.
  void rethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  const std::size_t parts_;
  const std::function<void(std::size_t, std::size_t)>& work_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::mutex guard_;
  std::exception_ptr failure_;
};

}  // namespace

unsigned threadsOf(const DecodeOptions& options) {
  return std::min(std::max(options.threads, 1u), kMostThreads);
}

void inParts(unsigned threads, std::size_t parts,
             const std::function<void(std::size_t part, std::size_t worker)>& work) {
  PartQueue queue(parts, work);
#if defined(APISET_WITH_THREADS)
  // The caller takes parts too: 8 threads and 3 parts give 2 helpers.
  const std::size_t helpers = std::min<std::size_t>(
      {std::max(threads, 1u) - 1, kMostThreads - 1, parts > 0 ? parts - 1 : 0});
  std::thread helping[kMostThreads - 1];
  for (std::size_t k = 0; k < helpers; ++k) {
    try {
      helping[k] = std::thread([&queue, k] { queue.runAsWorker(k + 1); });
    } catch (...) {  // no thread to be had, or no memory for one
      break;
    }
  }
  queue.runAsWorker(0);
  // Helpers hold a reference to queue and must end before it does; slots never started are not
  // joinable.
  for (std::thread& thread : helping) {
    if (thread.joinable()) thread.join();
  }
#else
  (void)threads;
  queue.runAsWorker(0);
#endif
  queue.rethrowFailure();
}

void inRangeParts(unsigned threads, std::size_t count,
                  const std::function<void(std::size_t from, std::size_t to)>& work) {
  threads = std::min(threads, kMostThreads);
  if (count < kInPartsFrom || threads < 2) {
    work(0, count);
    return;
  }
  // The added 1 covers the remainder: 100000 items on 3 threads give ranges of 33334, the last cut
  // to 33332.
  const std::size_t part = count / threads + 1;
  inParts(threads, threads, [&](std::size_t k, std::size_t) {
    work(std::min(count, k * part), std::min(count, (k + 1) * part));
  });
}

}  // namespace apiset
