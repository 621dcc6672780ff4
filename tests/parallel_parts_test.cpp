#include "libapiset/parallel_parts.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace apiset {
namespace {

// Each part once, each worker below the threads asked for and on one thread at a time: a
// worker's state is its thread's alone.
TEST(InParts, RunsEveryPartOnceAndNoWorkerTwiceAtOnce) {
  for (const unsigned threads : {2u, 4u, 9u}) {
    for (const std::size_t parts : {0u, 1u, 2u, 3u, 256u}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, " << parts << " parts");
      std::vector<std::atomic<int>> runs(parts);
      std::vector<std::atomic<bool>> busy(threads);
      std::atomic<int> overlaps{0};
      std::atomic<int> badWorkers{0};
      inParts(threads, parts, [&](std::size_t part, std::size_t worker) {
        if (worker >= threads) {
          ++badWorkers;
          return;
        }
        if (busy[worker].exchange(true)) ++overlaps;
        // Long enough that the helpers take parts too.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++runs[part];
        busy[worker] = false;
      });
      EXPECT_EQ(badWorkers, 0);
      EXPECT_EQ(overlaps, 0);
      for (std::size_t part = 0; part < parts; ++part) EXPECT_EQ(runs[part], 1) << "part " << part;
    }
  }
}

// Threads off (0 or 1), as where no thread can be started: the caller does every part itself,
// in order.
TEST(InParts, WithThreadsOffTheCallerDoesEveryPartInOrder) {
  for (const unsigned threads : {0u, 1u}) {
    SCOPED_TRACE(threads);
    std::vector<std::size_t> done;
    std::vector<std::size_t> workers;
    std::vector<std::thread::id> on;
    inParts(threads, 5, [&](std::size_t part, std::size_t worker) {
      done.push_back(part);
      workers.push_back(worker);
      on.push_back(std::this_thread::get_id());
    });
    EXPECT_EQ(done, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(workers, (std::vector<std::size_t>(5, 0)));
    EXPECT_EQ(on, (std::vector<std::thread::id>(5, std::this_thread::get_id())));
  }
}

// The ranges cover every item once, one range a thread asked for; threads off or a step below
// kInPartsFrom is one range on the caller.
TEST(InRangeParts, CoversEveryItemOnceInOneRangeAThread) {
  struct Case {
    unsigned threads;
    std::size_t count;
    std::size_t ranges;  // that work is called for
  };
  for (const Case c :
       {Case{0, kInPartsFrom, 1}, Case{1, 3 * kInPartsFrom, 1}, Case{4, kInPartsFrom - 1, 1},
        Case{4, kInPartsFrom, 4}, Case{7, 3 * kInPartsFrom + 5, 7}, Case{4, 0, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.count << " items");
    std::vector<std::atomic<int>> seen(c.count);
    std::atomic<std::size_t> ranges{0};
    std::atomic<int> offCaller{0};
    const std::thread::id caller = std::this_thread::get_id();
    inRangeParts(c.threads, c.count, [&](std::size_t from, std::size_t to) {
      ++ranges;
      if (std::this_thread::get_id() != caller) ++offCaller;
      for (std::size_t k = from; k < to; ++k) ++seen[k];
    });
    EXPECT_EQ(ranges, c.ranges);
    if (c.ranges == 1) {
      EXPECT_EQ(offCaller, 0);
    }
    std::size_t once = 0;
    for (const std::atomic<int>& item : seen) once += item == 1;
    EXPECT_EQ(once, c.count);
  }
}

// What a part throws reaches the caller once every thread has stopped, and stops the parts not
// yet begun.
TEST(InParts, ThrowsWhatAPartThrowsAndBeginsNoMore) {
  std::vector<std::size_t> done;
  EXPECT_THROW(inParts(1, 8,
                       [&](std::size_t part, std::size_t) {
                         done.push_back(part);
                         if (part == 2) throw std::runtime_error("part 2");
                       }),
               std::runtime_error);
  EXPECT_EQ(done, (std::vector<std::size_t>{0, 1, 2}));

  std::atomic<int> finished{0};
  try {
    inParts(kDefaultThreads, 1000, [&](std::size_t part, std::size_t) {
      if (part == 0) throw std::length_error("first");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++finished;
    });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::length_error& error) {
    EXPECT_STREQ(error.what(), "first");
  }
  // Part 0 fails at once; the others finish only what they began by then.
  EXPECT_LT(finished, 999);
}

}  // namespace
}  // namespace apiset
