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

// Each part once, each worker on one thread at a time: a worker's state is its thread's alone.
TEST(InParts, RunsEveryPartOnceAndNoWorkerTwiceAtOnce) {
  for (const std::size_t parts : {0u, 1u, 2u, 3u, 256u}) {
    SCOPED_TRACE(parts);
    std::vector<std::atomic<int>> runs(parts);
    std::atomic<bool> busy[kWorkers] = {};
    std::atomic<int> overlaps{0};
    std::atomic<int> badWorkers{0};
    inParts(parts, [&](std::size_t part, std::size_t worker) {
      if (worker >= kWorkers) {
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

// As where no thread can be started: the caller does every part itself, in order.
TEST(InParts, WithoutHelpersTheCallerDoesEveryPartInOrder) {
  std::vector<std::size_t> done;
  std::vector<std::size_t> workers;
  inParts(
      5,
      [&](std::size_t part, std::size_t worker) {
        done.push_back(part);
        workers.push_back(worker);
      },
      0);
  EXPECT_EQ(done, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(workers, (std::vector<std::size_t>(5, 0)));
}

// What a part throws reaches the caller once every thread has stopped, and stops the parts not
// yet begun.
TEST(InParts, ThrowsWhatAPartThrowsAndBeginsNoMore) {
  std::vector<std::size_t> done;
  EXPECT_THROW(inParts(
                   8,
                   [&](std::size_t part, std::size_t) {
                     done.push_back(part);
                     if (part == 2) throw std::runtime_error("part 2");
                   },
                   0),
               std::runtime_error);
  EXPECT_EQ(done, (std::vector<std::size_t>{0, 1, 2}));

  std::atomic<int> finished{0};
  try {
    inParts(1000, [&](std::size_t part, std::size_t) {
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
