#pragma once

// How decoding may run: on how many threads, and where its large work arrays come from.
//
//   apiset::DecodeOptions options;
//   options.threads = 1;  // the caller's thread alone
//   auto table = apiset::readCompactTable(bytes.data(), bytes.size(), options);
//
// Whatever the options, a call gives the same result and the same Status.

#include <cstddef>

namespace apiset {

// Where decoding takes its large work arrays (those of a table's size: the entries as read, the
// names' records, the sort's arrays), and gives them back before the call returns. A source may
// be called from several threads at once when decoding runs on more than one. Small blocks, and
// what a call returns, come from operator new as elsewhere.
class WorkMemory {
 public:
  virtual ~WorkMemory() = default;
  // size bytes aligned to alignment (a power of two, at most alignof(std::max_align_t)); throws
  // std::bad_alloc, or what the source throws, where there are none.
  virtual void* allocate(std::size_t size, std::size_t alignment) = 0;
  // A block of allocate(size, alignment), given back.
  virtual void deallocate(void* block, std::size_t size, std::size_t alignment) noexcept = 0;
};

// The threads that a large table's decoding runs on when the caller does not say.
constexpr unsigned kDefaultThreads = 4;
// Threads beyond this many are not started.
constexpr unsigned kMostThreads = 64;

struct DecodeOptions {
  // The most threads that decoding runs on, the caller's among them; 0 and 1 start none. A table
  // of fewer than 65,536 entries, as every real module, is decoded on the caller's thread alone.
  unsigned threads = kDefaultThreads;
  // Null: the work arrays come from operator new. The source must outlive the call.
  WorkMemory* memory = nullptr;
};

}  // namespace apiset
