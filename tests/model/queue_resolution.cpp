#include "queue_resolution.h"

#include <cstddef>
#include <utility>

namespace apiset::model {

bool resolveDeferredByQueue(const NameOffsetIndex& index, DeferredQueue& queue, ApiSetMap& map) {
  // Once every queued entry has been put back since the last resolution, each has been tried
  // against the same map, and none can ever resolve.
  std::size_t turnsSinceResolution = 0;
  while (!queue.empty()) {
    if (turnsSinceResolution == queue.size()) return false;
    DeferredEntry entry = queue.front();
    queue.pop_front();
    const auto referenced = index.find(entry.refNameOffset);
    if (referenced == index.end()) return false;
    const auto host = map.find(referenced->second);
    if (host == map.end()) {
      queue.push_back(std::move(entry));
      ++turnsSinceResolution;
      continue;
    }
    map.try_emplace(std::move(entry.name), host->second);
    turnsSinceResolution = 0;
  }
  return true;
}

}  // namespace apiset::model
