#pragma once

#include <cstddef>
#include <functional>

namespace apiset {

// Threads that work on the parts of one large step, the calling one among them.
constexpr std::size_t kWorkers = 4;
// Steps over fewer items than this run on the caller alone: a pass over a million items takes
// milliseconds, starting the threads about 0.1 ms, and a real module has a few thousand.
constexpr std::size_t kInPartsFrom = std::size_t{1} << 16;

// Runs work(part, worker) once for every part below parts, each on one of up to kWorkers threads,
// the calling one first among them; worker, below kWorkers, is the same for every part that runs
// on one thread and differs between threads, so that it may pick state of the thread's own. A
// thread that cannot be started leaves its parts to the others: the work is done however few
// the system allows. The first exception that a part throws is thrown here, once every thread has
// stopped, and no part is begun after it. helpers bounds the threads started beside the caller.
void inParts(std::size_t parts,
             const std::function<void(std::size_t part, std::size_t worker)>& work,
             std::size_t helpers = kWorkers - 1);

// Runs work(from, to) over [0, count) in kWorkers ranges of about equal length on inParts' threads
// when count is at least kInPartsFrom, and as work(0, count) on the caller otherwise.
void inRangeParts(std::size_t count,
                  const std::function<void(std::size_t from, std::size_t to)>& work);

}  // namespace apiset
