#include "queue_resolution.h"

#include <cstddef>
#include <deque>

#include "apiset_map.h"

namespace apiset::model {

Reason resolveAliasesByQueue(const NameOffsetIndex& index, const Aliases& aliases,
                             NameRecords& names) {
  std::deque<Alias> queue(aliases.begin(), aliases.end());
  // Once every queued entry has been put back since the last resolution, each has been tried
  // against the same hosts, and none can ever resolve.
  std::size_t turnsSinceResolution = 0;
  while (!queue.empty()) {
    if (turnsSinceResolution == queue.size()) return Reason::kAliasCycle;
    const Alias alias = queue.front();
    queue.pop_front();
    const std::optional<NameId> referenced = fixture::findName(index, alias.targetOffset);
    if (!referenced) return Reason::kAliasTargetMissing;
    // at(): an id outside the table is a fault of the case, which the reference should not hide.
    const MaybeSpan host = names.at(*referenced).host;
    if (!host) {
      queue.push_back(alias);
      ++turnsSinceResolution;
      continue;
    }
    NameRecord& named = names.at(alias.entry);  // entry k is name k
    if (!named.host) named.host = host;
    turnsSinceResolution = 0;
  }
  return Reason::kNone;
}

bool sameString(const TextSpan& a, const TextSpan& b) {
  return a.position == b.position && a.units == b.units;
}

bool sameHost(const MaybeSpan& a, const MaybeSpan& b) {
  return a.has_value() == b.has_value() && (!a || sameString(*a, *b));
}

bool sameNames(const NameRecords& a, const NameRecords& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t id = 0; id < a.size(); ++id) {
    if (!sameString(a[id].name, b[id].name) || !sameHost(a[id].host, b[id].host)) return false;
  }
  return true;
}

}  // namespace apiset::model
