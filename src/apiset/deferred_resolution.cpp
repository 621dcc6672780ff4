#include "apiset/deferred_resolution.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

namespace apiset {

// Equals the queue without running it. The queue visits its entries in sweeps, each sweep taking
// every entry still queued once in table order, so its turns fall at times (sweep, position) in
// lexicographic order. Hosts are only ever added, so an entry resolves at its first turn after
// the time at which its referenced name got a host, and a name gets the host of the entry of that
// name which resolves first. Settling resolution times smallest first from a heap, as in
// Dijkstra's algorithm, therefore fixes each name's host before any entry that reads it. After
// each resolution every queued entry has another turn before the queue can stall, so a stall
// leaves exactly what can ever resolve; a missing offset at position f ends the queue at (0, f),
// so only first-sweep resolutions before it count. Costs O(m log m) for m entries.
Status resolveDeferred(const NameOffsetIndex& index, DeferredEntries& queue, NameRecords& names) {
  using Time = std::pair<std::size_t, std::size_t>;  // (sweep, table position)
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  // Referenced names of the entries before the first missing offset.
  std::vector<std::uint32_t> offsets;
  offsets.reserve(queue.size());
  for (const DeferredEntry& entry : queue) offsets.push_back(entry.refNameOffset);
  std::vector<NameId> referenced;
  index.findEach(offsets, referenced);
  const auto missing = std::find(referenced.begin(), referenced.end(), NameOffsetIndex::kNoName);
  const bool offsetMissing = missing != referenced.end();
  referenced.erase(missing, referenced.end());

  // The entries waiting for each name's host, as lists threaded through the entries.
  std::vector<std::size_t> firstReader(names.size(), kNone);
  std::vector<std::size_t> nextReader(referenced.size(), kNone);
  std::priority_queue<Time, std::vector<Time>, std::greater<Time>> resolutions;
  for (std::size_t i = referenced.size(); i-- > 0;) {
    if (names[referenced[i]].host) {
      resolutions.push({0, i});
    } else {
      nextReader[i] = firstReader[referenced[i]];
      firstReader[referenced[i]] = i;
    }
  }

  std::size_t resolved = 0;
  while (!resolutions.empty()) {
    const auto [sweep, i] = resolutions.top();
    if (offsetMissing && sweep > 0) break;
    resolutions.pop();
    ++resolved;
    const NameId name = queue[i].name;
    if (names[name].host) continue;  // consumed without giving its name a host time
    names[name].host = names[referenced[i]].host;
    for (std::size_t reader = firstReader[name]; reader != kNone; reader = nextReader[reader]) {
      resolutions.push({reader > i ? sweep : sweep + 1, reader});
    }
  }

  Status status;
  if (offsetMissing) {
    status = Status::failure(Reason::kReferenceMissing, queue[referenced.size()].refField);
  } else if (resolved != queue.size()) {
    // An entry resolves exactly when the name it refers to gets a host, so the first entry whose
    // referenced name has none is the first one left waiting.
    for (std::size_t i = 0; i < referenced.size(); ++i) {
      if (!names[referenced[i]].host) {
        status = Status::failure(Reason::kReferenceCycle, queue[i].refField);
        break;
      }
    }
  }
  queue.clear();
  return status;
}

}  // namespace apiset
