#pragma once

#include <cstddef>

#include "apiset/options.h"

namespace apiset {

// The native program's work memory for decoding: a block of 128 KiB or more is a mapping of its
// own, its pages faulted in as it is made, given back to the system when it is freed, so the peak
// is what is live at once whatever the sizes and their order. Keeping freed blocks for later ones
// saved their page faults but not the peak: the table's lines, which the library makes with
// operator new after the work arrays are freed, came on top of them. In the C library's heap a
// freed array of tens of megabytes stayed resident beside the larger one mapped after it, where the
// heap had raised its threshold for mapping. Such blocks keep 4 KiB pages: large pages for them
// paid only in a run right after another one; where the system takes back memory that a run freed
// (a hypervisor may, within seconds), each large page comes back to be zeroed, and a one-shot run
// took a third longer (docs/benchmarks.md). Smaller blocks, and every block on hosts without such
// mappings or in a sanitizer's build, come from operator new.
class MappedWorkMemory final : public WorkMemory {
 public:
  void* allocate(std::size_t size, std::size_t alignment) override;
  void deallocate(void* block, std::size_t size, std::size_t alignment) noexcept override;
};

}  // namespace apiset
