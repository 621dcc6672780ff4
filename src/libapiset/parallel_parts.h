#pragma once

#include <cstddef>
#include <functional>

#include "apiset/options.h"

namespace apiset {

// Steps over fewer items than this run on the caller alone: a pass over a million items takes
// milliseconds, starting the threads about 0.1 ms, and a real module has a few thousand.
constexpr std::size_t kInPartsFrom = std::size_t{1} << 16;

// The threads that options allow a step, the caller's among them: from 1 to kMostThreads.
unsigned threadsOf(const DecodeOptions& options);

// Runs work(part, worker) once for every part below parts, each on one of up to threads threads,
// the calling one first among them; worker, below threads, is the same for every part that runs
// on one thread and differs between threads, so that it may pick state of the thread's own. With
// threads 1 the caller runs every part in order. A thread that cannot be started leaves its parts
// to the others: the work is done however few the system allows. The first exception that a part
// throws is thrown here, once every thread has stopped, and no part is begun after it.
void inParts(unsigned threads, std::size_t parts,
             const std::function<void(std::size_t part, std::size_t worker)>& work);

// Runs work(from, to) over [0, count) in threads ranges of about equal length on inParts' threads
// when count is at least kInPartsFrom and threads more than 1, and as work(0, count) on the
// caller otherwise.
void inRangeParts(unsigned threads, std::size_t count,
                  const std::function<void(std::size_t from, std::size_t to)>& work);

}  // namespace apiset
