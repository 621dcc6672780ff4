#include "libapiset/table_names.h"

#include <utility>

#include "libapiset/alias_resolution.h"
#include "libapiset/name_identity.h"
#include "libapiset/name_offset_index.h"

namespace apiset {

namespace {

// Empties v and gives its memory back, which assigning {} would keep.
template <class T, class Allocator>
void release(std::vector<T, Allocator>& v) {
  std::vector<T, Allocator>(v.get_allocator()).swap(v);
}

// Entry i's host for its name, none for an alias: 8 bytes an entry, where the entries take 16 or
// 24.
WorkVector<MaybeSpan> ownHosts(const Win7Namespace& ns) {
  WorkVector<MaybeSpan> hosts(ns.entries.size(), WorkAllocator<MaybeSpan>(ns.options.memory));
  for (std::size_t i = 0; i < ns.entries.size(); ++i) {
    const Win7Entry& entry = ns.entries[i];
    if (entry.form != Win7Form::kAlias) hosts[i] = entry.host;
  }
  return hosts;
}

WorkVector<MaybeSpan> ownHosts(const Win10Namespace& ns) {
  WorkVector<MaybeSpan> hosts(ns.entries.size(), WorkAllocator<MaybeSpan>(ns.options.memory));
  for (std::size_t i = 0; i < ns.entries.size(); ++i) hosts[i] = ns.entries[i].host;
  return hosts;
}

// Every name told apart, given its first own host; the hosts are freed once taken.
// The names told apart, each given the first host of its own that an entry of its name has, in
// table order; with givers, the entry that gave it too, which only a caller that keeps the
// entries can use.
NameTable namesWithHosts(ImageBytes image, ListView<TextSpan> names, WorkVector<MaybeSpan> hosts,
                         const DecodeOptions& options, bool givers) {
  // Every name passed the range test when it was read, so telling them apart cannot fail.
  IdentifiedNames identified = identifyNames(image, names, kDirectNameUnits, options).value();
  NameTable table;
  table.options = options;
  table.names = std::move(identified.records);
  table.ids = std::move(identified.ids);
  if (givers) table.givers.assign(table.names.size(), kNoGiver);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    MaybeSpan& held = table.names[table.ids[i]].host;
    if (hosts[i] && !held) {
      held = hosts[i];
      if (givers) table.givers[table.ids[i]] = static_cast<std::uint32_t>(i);
    }
  }
  // A parameter lives to the end of the caller's whole expression, which resolves the aliases:
  // the hosts are freed here, before that needs memory of its own.
  release(hosts);
  return table;
}

Expected<NameTable> withAliases(NameTable table, const Win7Namespace& ns) {
  // Only aliases look offsets up, so a namespace without them needs no index.
  if (ns.aliases.empty()) return table;
  // Every name lies within the image, whose size fits 32 bits, and after the raw data's start.
  NameOffsetIndex index =
      NameOffsetIndex::ofNames(ns.names, static_cast<std::uint32_t>(ns.rawData.position()));
  Expected<std::vector<std::uint32_t>> targets =
      resolveAliases(std::move(index), table.ids, ns.aliases, table.names);
  if (!targets) return targets.status();
  table.aliasTargets = *std::move(targets);
  return table;
}

}  // namespace

Expected<NameTable> tableNames(ImageBytes image, const Win7Namespace& ns) {
  return withAliases(namesWithHosts(image, ns.names, ownHosts(ns), ns.options, true), ns);
}

Expected<NameTable> tableNames(ImageBytes image, Win7Namespace&& given) {
  // Taken over, so that all of it is freed by the time the caller makes anything of the names.
  Win7Namespace ns = std::move(given);
  WorkVector<MaybeSpan> hosts = ownHosts(ns);
  release(ns.entries);
  release(ns.importers);
  return withAliases(namesWithHosts(image, ns.names, std::move(hosts), ns.options, false), ns);
}

NameTable tableNames(ImageBytes image, const Win10Namespace& ns) {
  return namesWithHosts(image, ns.names, ownHosts(ns), ns.options, true);
}

NameTable tableNames(ImageBytes image, Win10Namespace&& given) {
  Win10Namespace ns = std::move(given);
  WorkVector<MaybeSpan> hosts = ownHosts(ns);
  release(ns.entries);
  return namesWithHosts(image, ns.names, std::move(hosts), ns.options, false);
}

}  // namespace apiset
