#include "libapiset/table_names.h"

#include <utility>

#include "libapiset/alias_resolution.h"
#include "libapiset/name_identity.h"
#include "libapiset/name_offset_index.h"
#include "libapiset/parallel_parts.h"

namespace apiset {

namespace {

// Empties v and gives its memory back, which assigning {} would keep.
template <class T, class Allocator>
void release(std::vector<T, Allocator>& v) {
  std::vector<T, Allocator>(v.get_allocator()).swap(v);
}

// Entry i's host for its name, none for an alias: 8 bytes an entry, where the entries take 16 or
// 24.
WorkVector<MaybeSpan> ownHosts(const Namespace& ns, const DecodeOptions& options) {
  WorkVector<MaybeSpan> hosts(ns.win7.size() + ns.win10.size(),
                              WorkAllocator<MaybeSpan>(options.memory));
  inRangeParts(threadsOf(options), ns.win7.size(), [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const Win7Entry& entry = ns.win7[i];
      if (entry.form != Win7Form::kAlias) hosts[i] = entry.host;
    }
  });
  for (std::size_t i = 0; i < ns.win10.size(); ++i) hosts[ns.win7.size() + i] = ns.win10[i].host;
  return hosts;
}

}  // namespace

Status tableNames(ImageBytes image, Namespace& ns, Decode purpose, NameRecords& names,
                  std::vector<NameId>& ids, std::vector<std::uint32_t>& aliasTargets,
                  const DecodeOptions& options) {
  WorkVector<MaybeSpan> hosts = ownHosts(ns, options);
  if (purpose == Decode::kTable) {
    release(ns.win7);
    release(ns.win7Importers);
    release(ns.win10);
  }
  // Every name passed the range test when it was read, so telling them apart cannot fail.
  names.clear();
  identifyNames(image, ns.names, ids, names, kDirectNameUnits, options);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    MaybeSpan& held = names[ids[i]].host;
    if (hosts[i] && !held) held = hosts[i];
  }
  release(hosts);
  aliasTargets.clear();
  // Only aliases look offsets up, so a namespace without them needs no index.
  if (ns.win7Aliases.empty()) return {};
  NameOffsetIndex index;
  index.reserve(ns.names.size());
  const std::size_t base = ns.rawData.position();
  for (std::uint32_t i = 0; i < ns.names.size(); ++i) {
    index.emplace(static_cast<std::uint32_t>(ns.names[i].position - base), i);
  }
  return resolveAliases(std::move(index), ids, ns.win7Aliases, names, aliasTargets);
}

}  // namespace apiset
