#include "deferred_resolution.h"

#include <cstddef>
#include <functional>
#include <map>
#include <queue>
#include <string_view>
#include <utility>
#include <vector>

namespace apiset {

// Equals the queue without running it. The queue visits its entries in sweeps, each sweep taking
// every entry still queued once in table order, so its turns fall at times (sweep, position) in
// lexicographic order. The map only grows and a host never changes, so an entry resolves at its
// first turn after the time at which its referenced name got a host, and a name gets the host of
// the entry of that name which resolves first. Settling resolution times smallest first from a
// heap, as in Dijkstra's algorithm, therefore fixes each name's host before any entry that reads
// it. After each resolution every queued entry has another turn before the queue can stall, so a
// stall leaves exactly what can ever resolve; a missing offset at position f ends the queue at
// (0, f), so only first-sweep resolutions before it count. Costs O(m log m) for m entries.
bool resolveDeferred(const NameOffsetIndex& index, DeferredQueue& queue, ApiSetMap& map) {
  using Time = std::pair<std::size_t, std::size_t>;  // (sweep, table position)

  // Referenced names of the entries before the first missing offset, kept in the index.
  std::vector<const Utf16String*> referenced;
  bool offsetMissing = false;
  for (const DeferredEntry& entry : queue) {
    const auto found = index.find(entry.refNameOffset);
    if (found == index.end()) {
      offsetMissing = true;
      break;
    }
    referenced.push_back(&found->second);
  }

  std::priority_queue<Time, std::vector<Time>, std::greater<Time>> resolutions;
  std::map<std::u16string_view, std::vector<std::size_t>> waiting;  // name -> entries reading it
  for (std::size_t i = 0; i < referenced.size(); ++i) {
    if (map.count(*referenced[i]) != 0) {
      resolutions.push({0, i});
    } else {
      waiting[*referenced[i]].push_back(i);
    }
  }

  std::size_t resolved = 0;
  while (!resolutions.empty()) {
    const auto [sweep, i] = resolutions.top();
    if (offsetMissing && sweep > 0) break;
    resolutions.pop();
    ++resolved;
    const Utf16String& host = map.find(*referenced[i])->second;
    const auto [named, inserted] = map.try_emplace(std::move(queue[i].name), host);
    if (!inserted) continue;  // consumed without giving its name a host time
    const auto readers = waiting.find(named->first);
    if (readers == waiting.end()) continue;
    for (const std::size_t reader : readers->second) {
      resolutions.push({reader > i ? sweep : sweep + 1, reader});
    }
    waiting.erase(readers);
  }

  const bool ok = !offsetMissing && resolved == queue.size();
  queue.clear();
  return ok;
}

}  // namespace apiset
