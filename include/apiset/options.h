#pragma once

// Where decoding takes its large work arrays from.
//
//   apiset::DecodeOptions options;
//   options.memory = &myMemory;  // an apiset::WorkMemory of the caller's
//   auto table = apiset::readCompactTable(bytes.data(), bytes.size(), options);
//
// Whatever the options, a call gives the same result and the same Status.

#include <cstddef>

namespace apiset {

// Where decoding takes its large work arrays (those of a table's size: the entries as read, the
// names' records, the sort's arrays), and gives them back before the call returns. Decoding runs
// on the calling thread, so a call asks its source from that thread alone. Small blocks, and what
// a call returns, come from operator new as elsewhere.
class WorkMemory {
 public:
  virtual ~WorkMemory() = default;
  // size bytes aligned to alignment (a power of two, at most alignof(std::max_align_t)); throws
  // std::bad_alloc, or what the source throws, where there are none.
  virtual void* allocate(std::size_t size, std::size_t alignment) = 0;
  // A block of allocate(size, alignment), given back.
  virtual void deallocate(void* block, std::size_t size, std::size_t alignment) noexcept = 0;
};

// DecodeOptions::threads' default, kept for the callers that name it.
constexpr unsigned kDefaultThreads = 4;
// Kept for the callers that name it; no thread is started.
constexpr unsigned kMostThreads = 64;

struct DecodeOptions {
  // Accepted and ignored: every call decodes on the calling thread and starts none. Up to 1.2.0 a
  // table of 65,536 entries or more was decoded on up to this many threads; they saved less than
  // a tenth of the program's time at a million API sets and more, and cost address space.
  unsigned threads = kDefaultThreads;
  // Null: the work arrays come from operator new. The source must outlive the call.
  WorkMemory* memory = nullptr;
};

}  // namespace apiset
