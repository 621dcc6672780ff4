#include "apiset/table_names.h"

#include <algorithm>

#include "apiset/alias_resolution.h"
#include "apiset/name_identity.h"
#include "apiset/name_offset_index.h"
#include "apiset/schema_layout.h"

namespace apiset {

namespace {

// Every name passed the range test when it was read, so telling them apart cannot fail.
std::vector<NameId> identify(ImageBytes image, const Namespace& ns, NameRecords& names) {
  std::vector<NameId> ids;
  names.clear();
  identifyNames(image, ns.names, ids, names);
  return ids;
}

void giveHost(NameRecords& names, NameId id, const TextSpan& host) {
  MaybeSpan& held = names[id].host;
  if (!held) held = host;
}

}  // namespace

Status win7TableNames(ImageBytes image, const Namespace& ns, NameRecords& names,
                      std::vector<NameId>& ids, std::vector<std::uint32_t>& aliasTargets) {
  ids = identify(image, ns, names);
  Aliases aliases;
  aliases.reserve(static_cast<std::size_t>(
      std::count_if(ns.win7.begin(), ns.win7.end(),
                    [](const Win7Entry& entry) { return entry.form == Win7Form::kAlias; })));
  for (std::size_t i = 0; i < ns.win7.size(); ++i) {
    const Win7Entry& entry = ns.win7[i];
    if (entry.form == Win7Form::kAlias) {
      aliases.push_back(
          Alias{ids[i], entry.detail, entry.valueArray + layout::win7::kValueEntriesOffset});
    } else {
      giveHost(names, ids[i], entry.host);
    }
  }
  aliasTargets.clear();
  if (aliases.empty()) return {};
  // Only aliases look offsets up, so a namespace without them needs no index.
  NameOffsetIndex index;
  index.reserve(ns.win7.size());
  for (std::uint32_t i = 0; i < ns.win7.size(); ++i) index.emplace(ns.win7[i].nameOffset, i);
  return resolveAliases(index, ids, aliases, names, aliasTargets);
}

void win10TableNames(ImageBytes image, const Namespace& ns, NameRecords& names) {
  const std::vector<NameId> ids = identify(image, ns, names);
  for (std::size_t i = 0; i < ns.win10.size(); ++i) giveHost(names, ids[i], ns.win10[i].host);
}

}  // namespace apiset
