#include "libapiset/alias_resolution.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

namespace apiset {

// Equals the queue without running it. The queue visits its aliases in sweeps, each sweep taking
// every alias still queued once in table order, so its turns fall at times (sweep, position) in
// lexicographic order. Hosts are only ever added, so an alias resolves at its first turn after
// the time at which its target got a host, and a name gets the host of the alias of that
// name which resolves first. Settling resolution times smallest first from a heap, as in
// Dijkstra's algorithm, therefore fixes each name's host before any alias that reads it. After
// each resolution every queued alias has another turn before the queue can stall, so a stall
// leaves exactly what can ever resolve; a missing offset at position f ends the queue at (0, f),
// so only first-sweep resolutions before it count. Costs O(m log m) for m aliases.
Expected<std::vector<std::uint32_t>> resolveAliases(NameOffsetIndex index,
                                                    const std::vector<NameId>& ids,
                                                    const Aliases& aliases, NameRecords& names) {
  std::vector<std::uint32_t> targets;
  // Aliases are entries of at least 24 bytes of an image whose size fits 32 bits, so their
  // positions, and the sweeps, which are no more than they, fit 32 bits too: half the memory of
  // the lists, which are of an alias each, and a time is one number, sweep then position, whose
  // order is theirs: one comparison in the heap, and no pair stored in halves and loaded whole.
  using Time = std::uint64_t;
  const auto timeOf = [](std::uint64_t sweep, std::uint32_t position) -> Time {
    return sweep << 32 | position;
  };
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  // Targets of the aliases before the first missing offset, looked up where the aliases hold
  // them rather than in a copy.
  struct TargetOffsets {
    const Aliases& aliases;
    std::size_t size() const { return aliases.size(); }
    std::uint32_t operator[](std::size_t k) const { return aliases[k].targetOffset; }
  };
  index.findEach(TargetOffsets{aliases}, targets);
  index = NameOffsetIndex{};
  const auto missing = std::find(targets.begin(), targets.end(), NameOffsetIndex::kNoName);
  const bool offsetMissing = missing != targets.end();
  targets.erase(missing, targets.end());
  // The name that alias k refers to, looked up where it is needed rather than kept in a list.
  const auto referenced = [&](std::size_t k) { return ids[targets[k]]; };

  // The aliases waiting for each name's host, as lists threaded through the aliases.
  std::vector<std::uint32_t> firstReader(names.size(), kNone);
  std::vector<std::uint32_t> nextReader(targets.size(), kNone);
  std::priority_queue<Time, std::vector<Time>, std::greater<Time>> resolutions;
  for (auto i = static_cast<std::uint32_t>(targets.size()); i-- > 0;) {
    const NameId target = referenced(i);
    if (names[target].host) {
      resolutions.push(timeOf(0, i));
    } else {
      nextReader[i] = firstReader[target];
      firstReader[target] = i;
    }
  }

  std::size_t resolved = 0;
  while (!resolutions.empty()) {
    const std::uint64_t sweep = resolutions.top() >> 32;
    const auto i = static_cast<std::uint32_t>(resolutions.top());
    if (offsetMissing && sweep > 0) break;
    resolutions.pop();
    ++resolved;
    const NameId name = ids[aliases[i].entry];
    if (names[name].host) continue;  // consumed without giving its name a host time
    names[name].host = names[referenced(i)].host;
    for (std::uint32_t reader = firstReader[name]; reader != kNone; reader = nextReader[reader]) {
      resolutions.push(timeOf(reader > i ? sweep : sweep + 1, reader));
    }
  }

  if (offsetMissing) {
    return Status::failure(Reason::kAliasTargetMissing, aliases[targets.size()].targetField);
  }
  if (resolved != aliases.size()) {
    // An alias resolves exactly when the name it refers to gets a host, so the first alias whose
    // target has none is the first one left waiting.
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (!names[referenced(i)].host) {
        return Status::failure(Reason::kAliasCycle, aliases[i].targetField);
      }
    }
  }
  return targets;
}

}  // namespace apiset
