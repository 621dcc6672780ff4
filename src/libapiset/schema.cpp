#include "apiset/schema.h"

#include <algorithm>
#include <optional>

#include "libapiset/name_offset_index.h"
#include "libapiset/schema_decoder.h"
#include "libapiset/schema_layout.h"
#include "libapiset/table_names.h"

namespace apiset {

namespace {

// A string of the image as a Text, written field by field where it lies: a Text made apart and
// copied whole is stored in parts and loaded at once, a stall at every value.
void putText(Text& text, ImageBytes image, const TextSpan& span) {
  text.data = image.data() + span.position;
  text.units = span.units;
}

// The names, each with its host, as lines in code-unit order: each name goes to the place that
// its order gives, so nothing is compared. The orders of one identifyNames call are distinct and
// below the table's size, and every name of a decoded namespace has a host.
std::vector<Table::Line> tableLines(const NameRecords& names) {
  std::vector<Table::Line> lines(names.size());
  // In a table not written in name order the places fall anywhere in the lines, each write
  // waiting for its line's page and cache line: fetched some records ahead, they overlap.
  constexpr std::size_t kFetchAhead = 16;
  for (std::size_t k = 0; k < names.size(); ++k) {
#if defined(__GNUC__)
    if (k + kFetchAhead < names.size()) {
      __builtin_prefetch(&lines[names[k + kFetchAhead].order], 1);
    }
#endif
    const NameRecord& name = names[k];
    const TextSpan host = name.host.value_or(TextSpan{});
    lines[name.order] = {name.name.position, name.name.units, host.position, host.units};
  }
  return lines;
}

Table::ImporterLine importerLine(const ValueSpan& value) {
  return {value.importer.position, value.importer.units, value.host.position, value.host.units};
}

// The table with each line's importer-specific hosts, those of the entry whose own host its name
// took: the value entries decoded once, each line a range of them. ownRange(i) is entry i's.
template <class OwnRange>
Table withImporters(ImageBytes image, const NameTable& names, ListView<ValueSpan> values,
                    const OwnRange& ownRange) {
  std::vector<Table::ImporterLine> importers(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) importers[k] = importerLine(values[k]);
  std::vector<Table::ImporterRange> ranges;
  if (!importers.empty()) {
    ranges.resize(names.names.size());
    for (std::size_t id = 0; id < names.names.size(); ++id) {
      const std::uint32_t giver = names.givers[id];
      if (giver != kNoGiver) ranges[names.names[id].order] = ownRange(giver);
    }
  }
  return Table(image.data(), tableLines(names.names), std::move(importers), std::move(ranges));
}

Expected<Table> win7TableWithImporters(ImageBytes image, const Win7Namespace& ns) {
  const Expected<NameTable> names = tableNames(image, ns);
  if (!names) return names.status();
  // An importer-specific entry's second value serves its one importer.
  return withImporters(image, *names, ns.importers, [&ns](std::uint32_t i) {
    const Win7Entry& entry = ns.entries[i];
    return entry.form == Win7Form::kImporterSpecific ? Table::ImporterRange{entry.detail, 1}
                                                     : Table::ImporterRange{};
  });
}

Expected<Table> win10TableWithImporters(ImageBytes image, const Win10Namespace& ns) {
  const Expected<Win10Values> values = readWin10Values(ns);
  if (!values) return values.status();
  // Every value after the first serves the importer it names.
  const std::vector<std::uint32_t>& first = values->first;
  return withImporters(image, tableNames(image, ns), values->values, [&](std::uint32_t i) {
    const std::uint32_t count = ns.entries[i].valueCount;
    return count > 1 ? Table::ImporterRange{first[i] + 1, count - 1} : Table::ImporterRange{};
  });
}

constexpr std::uint32_t kNoTarget = NameOffsetIndex::kNoName;

// Aliases whose targets are looked for together, in lockstep.
constexpr std::size_t kAliasesAtOnce = 16;

// targets[k] for each alias k in [from, to), at most kAliasesAtOnce: the first entry whose name
// lies at its target offset, found by bisection of the names, whose positions do not descend in
// table order. The entry after the one that the alias before found is tried first: chains and
// generators lay targets out so. The other bisections go in lockstep, so that their loads overlap.
void bisectTargets(const Win7Namespace& ns, std::size_t from, std::size_t to, std::uint32_t& hint,
                   std::vector<std::uint32_t>& targets) {
  const WorkVector<TextSpan>& names = ns.names;
  const std::uint64_t base = ns.rawData.position();
  const auto at = [&](std::size_t entry) { return std::uint64_t{names[entry].position}; };
  constexpr std::size_t kLanes = kAliasesAtOnce;
  std::uint64_t key[kLanes];
  std::size_t alias[kLanes];
  std::size_t lanes = 0;
  for (std::size_t k = from; k < to; ++k) {
    const std::uint64_t wanted = base + ns.aliases[k].targetOffset;
    if (hint < names.size() && at(hint) == wanted && (hint == 0 || at(hint - 1) < wanted)) {
      targets[k] = hint++;
      continue;
    }
    key[lanes] = wanted;
    alias[lanes++] = k;
  }
  if (lanes == 0 || names.empty()) return;
  // In each lane the first name not below its key lies in [first, first + size].
  std::size_t first[kLanes] = {};
  for (std::size_t size = names.size(); size > 1;) {
    const std::size_t half = size / 2;
    for (std::size_t lane = 0; lane < lanes; ++lane) {
      first[lane] += at(first[lane] + half - 1) < key[lane] ? half : 0;
    }
    size -= half;
  }
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    const std::size_t found = first[lane] + (at(first[lane]) < key[lane] ? 1 : 0);
    if (found < names.size() && at(found) == key[lane]) {
      targets[alias[lane]] = static_cast<std::uint32_t>(found);
      hint = static_cast<std::uint32_t>(found + 1);
    }
  }
}

// Targets added for the aliases after those that targets holds while each refers to the entry after
// the one that the alias before it found, as chains and generators lay them out; how many targets
// holds then. Names in order make that entry the first whose name lies at the offset.
std::size_t followHints(const Win7Namespace& ns, std::uint32_t& hint,
                        std::vector<std::uint32_t>& targets) {
  const TextSpan* const names = ns.names.data();
  const Alias* const aliases = ns.aliases.data();
  const std::size_t nameCount = ns.names.size();
  const std::size_t count = ns.aliases.size();
  const std::uint64_t base = ns.rawData.position();
  std::uint32_t next = hint;
  for (std::size_t k = targets.size(); k < count && next < nameCount; ++k) {
    const std::uint64_t wanted = base + aliases[k].targetOffset;
    if (names[next].position != wanted || (next > 0 && names[next - 1].position >= wanted)) break;
    targets.push_back(next++);
  }
  hint = next;
  return targets.size();
}

// The entry that each alias refers to: the first whose name lies at the alias's target offset.
// Fails as resolution fails, at the first alias in table order whose offset names no entry; the
// aliases are taken a few at a time, so that the search stops there.
Expected<std::vector<std::uint32_t>> targetsByOffset(const Win7Namespace& ns) {
  // Made as the aliases are taken, so that those found in a run are written once.
  std::vector<std::uint32_t> targets;
  targets.reserve(ns.aliases.size());
  const auto failAt = [&](std::size_t from, std::size_t to) -> Status {
    for (std::size_t k = from; k < to; ++k) {
      if (targets[k] == kNoTarget) {
        return Status::failure(Reason::kAliasTargetMissing, ns.aliases[k].targetField);
      }
    }
    return {};
  };
  const auto byPosition = [](const TextSpan& a, const TextSpan& b) {
    return a.position < b.position;
  };
  const bool inOrder = std::is_sorted(ns.names.begin(), ns.names.end(), byPosition);
  // Names out of order, which no generator writes, are found through an index of their offsets,
  // made once an alias's target lies within their extent.
  std::uint64_t lowest = 0;
  std::uint64_t highest = 0;
  if (!inOrder) {
    const auto [low, high] = std::minmax_element(ns.names.begin(), ns.names.end(), byPosition);
    lowest = low->position - ns.rawData.position();
    highest = high->position - ns.rawData.position();
  }
  std::optional<NameOffsetIndex> index;
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> found;
  constexpr std::size_t kBlock = kAliasesAtOnce;
  std::uint32_t hint = 0;
  const std::size_t count = ns.aliases.size();
  for (std::size_t from = 0; from < count; from += kBlock) {
    if (inOrder) {
      from = followHints(ns, hint, targets);
      if (from == count) break;
    }
    const std::size_t to = std::min(count, from + kBlock);
    targets.resize(to, kNoTarget);
    if (inOrder) {
      bisectTargets(ns, from, to, hint, targets);
    } else {
      // Only an offset within the names' extent can name one.
      offsets.clear();
      for (std::size_t k = from; k < to; ++k) {
        const std::uint32_t offset = ns.aliases[k].targetOffset;
        if (offset >= lowest && offset <= highest) offsets.push_back(offset);
      }
      if (!offsets.empty() && !index) {
        index.emplace();
        index->reserve(ns.names.size());
        for (std::uint32_t i = 0; i < ns.names.size(); ++i) {
          index->emplace(static_cast<std::uint32_t>(ns.names[i].position - ns.rawData.position()),
                         i);
        }
      }
      if (!offsets.empty()) index->findEach(offsets, found);
      std::size_t next = 0;
      for (std::size_t k = from; k < to; ++k) {
        const std::uint32_t offset = ns.aliases[k].targetOffset;
        if (offset >= lowest && offset <= highest) targets[k] = found[next++];
      }
    }
    if (const Status missing = failAt(from, to); !missing) return missing;
  }
  return targets;
}

// Whether every alias resolves by its targets alone: its target entry has a host of its own, or is
// an alias that resolves so. Such an alias's name gets a host whichever names are equal, so
// telling names apart is needed only where targets lead round a loop of aliases. A sweep each way
// settles the aliases whose target settled before them in the sweep, chains in either order at
// one step an alias, before the walks along targets take the rest.
bool resolvesByTargets(const Win7Namespace& ns, const std::vector<std::uint32_t>& targets) {
  // Targets that all lie after their aliases in table order, or all before, leave no loop: each
  // step along them leads further one way, to an entry with a host of its own.
  {
    const Alias* const aliases = ns.aliases.data();
    const std::uint32_t* const to = targets.data();
    bool after = true;
    bool before = true;
    for (std::size_t k = 0; k < targets.size(); ++k) {
      after &= to[k] > aliases[k].entry;
      before &= to[k] < aliases[k].entry;
    }
    if (after || before) return true;
  }
  enum : std::uint8_t { kUnknown, kOnPath, kResolves };
  std::vector<std::uint8_t> states(targets.size(), kUnknown);
  std::size_t resolved = 0;
  {
    // Held apart: a store through the bytes of the states might change anything else in memory.
    std::uint8_t* const state = states.data();
    const Win7Entry* const entries = ns.entries.data();
    const std::uint32_t* const to = targets.data();
    const auto settle = [&](std::uint32_t k) {
      const Win7Entry& target = entries[to[k]];
      if (state[k] == kUnknown &&
          (target.form != Win7Form::kAlias || state[target.detail] == kResolves)) {
        state[k] = kResolves;
        ++resolved;
      }
    };
    // Every state is unknown before the first sweep; whether the alias after settled is held
    // apart, so that a chain's step does not wait on the state just stored.
    bool nextSettled = false;
    for (std::size_t k = targets.size(); k-- > 0;) {
      const Win7Entry& target = entries[to[k]];
      nextSettled = target.form != Win7Form::kAlias ||
                    (target.detail == k + 1 ? nextSettled : state[target.detail] == kResolves);
      if (nextSettled) {
        state[k] = kResolves;
        ++resolved;
      }
    }
    if (resolved == targets.size()) return true;
    for (std::uint32_t k = 0; k < targets.size(); ++k) settle(k);
    if (resolved == targets.size()) return true;
  }
  std::vector<std::uint8_t>& state = states;
  std::vector<std::uint32_t> path;
  for (std::uint32_t first = 0; first < targets.size(); ++first) {
    for (std::uint32_t at = first; state[at] == kUnknown;) {
      state[at] = kOnPath;
      path.push_back(at);
      const Win7Entry& target = ns.entries[targets[at]];
      if (target.form != Win7Form::kAlias) break;
      at = target.detail;
      if (state[at] == kOnPath) return false;
    }
    for (const std::uint32_t at : path) state[at] = kResolves;
    path.clear();
  }
  return true;
}

// The entry that each alias refers to, or the failure that readTable reports for the module: the
// names are told apart, as the table tells them, only when the targets alone cannot show that
// every alias resolves.
Expected<std::vector<std::uint32_t>> aliasTargets(ImageBytes image, const Win7Namespace& ns) {
  if (ns.aliases.empty()) return std::vector<std::uint32_t>{};
  Expected<std::vector<std::uint32_t>> targets = targetsByOffset(ns);
  if (!targets || resolvesByTargets(ns, *targets)) return targets;
  Expected<NameTable> names = tableNames(image, ns);
  if (!names) return names.status();
  return std::move(names->aliasTargets);
}

// Entry i of the layout of Windows 7 and 8 made in place, with its values at next: the alias's
// one value names the entry it refers to. Gives the place after its values.
Value* putWin7Entry(ImageBytes image, const Win7Namespace& ns, const std::uint32_t* aliasTargets,
                    std::size_t i, Entry& entry, Value* next) {
  const Win7Entry& read = ns.entries.data()[i];
  const TextSpan* const names = ns.names.data();
  Value* const first = next++;
  const TextSpan& host =
      read.form == Win7Form::kAlias ? names[aliasTargets[read.detail]] : read.host;
  putText(first->importer, image, TextSpan{static_cast<std::uint32_t>(ns.rawData.position()), 0});
  putText(first->host, image, host);
  if (read.form == Win7Form::kImporterSpecific) {
    const ValueSpan& second = ns.importers.data()[read.detail];
    putText(next->importer, image, second.importer);
    putText(next->host, image, second.host);
    ++next;
  }
  putText(entry.name, image, names[i]);
  entry.alias = read.form == Win7Form::kAlias;
  entry.values = Values(first, static_cast<std::size_t>(next - first));
  return next;
}

Expected<Schema> win7Schema(ImageBytes image, const Win7Namespace& ns, std::uint32_t version) {
  const Expected<std::vector<std::uint32_t>> targets = aliasTargets(image, ns);
  if (!targets) return targets.status();
  // One value an entry, two for an importer-specific one, each element made once, as it is
  // added, in room for all, so that the views stay valid.
  const std::size_t count = ns.entries.size();
  std::vector<Value> values;
  values.reserve(count + ns.importers.size());
  Schema schema;
  schema.layout = Layout::kWindows7;
  schema.version = version;
  schema.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Value* const first = &values.emplace_back();
    if (ns.entries[i].form == Win7Form::kImporterSpecific) values.emplace_back();
    putWin7Entry(image, ns, targets->data(), i, schema.entries.emplace_back(), first);
  }
  schema.values = std::make_shared<const std::vector<Value>>(std::move(values));
  return schema;
}

// The number of value entries, when the value arrays lie one after another in table order, in one
// phase of value entries, none overlapping the one before: as generators write them, and as
// readWin10Values would take them, each run of arrays decoded in table order.
std::optional<std::size_t> valuesInTableOrder(const Win10Namespace& ns) {
  std::size_t count = 0;
  std::uint64_t end = 0;
  std::uint32_t phase = 0;
  for (const Win10Entry& entry : ns.entries) {
    if (entry.valueCount == 0) continue;
    const std::uint32_t offset = entry.valuesOffset;
    if (count > 0 && (offset % layout::win10::kValueEntrySize != phase || offset < end)) {
      return std::nullopt;
    }
    phase = offset % layout::win10::kValueEntrySize;
    end = offset + std::uint64_t{layout::win10::kValueEntrySize} * entry.valueCount;
    count += entry.valueCount;
  }
  return count;
}

// The entries and their values, each value entry read where the entries' arrays lie, in table
// order, so that its first failure is readWin10Values' first; each element made once, as it is
// added, in room for all, so that the views stay valid.
Expected<Schema> win10SchemaInOrder(ImageBytes image, const Win10Namespace& ns,
                                    std::uint32_t version, std::size_t valueCount) {
  namespace w10 = layout::win10;
  auto values = std::make_shared<std::vector<Value>>();
  values->reserve(valueCount);
  Schema schema;
  schema.layout = Layout::kWindows10;
  schema.version = version;
  schema.hashFactor = ns.hashFactor;
  schema.entries.reserve(ns.entries.size());
  const ByteView rawData = ns.rawData;
  for (std::size_t i = 0; i < ns.entries.size(); ++i) {
    const Win10Entry& read = ns.entries.data()[i];
    for (std::uint32_t v = 0; v < read.valueCount; ++v) {
      // Within the raw data: the array's extent was tested when it was read.
      const Record<w10::kValueEntrySize> value =
          rawData
              .record<w10::kValueEntrySize>(read.valuesOffset +
                                            std::uint64_t{w10::kValueEntrySize} * v)
              .value();
      const MaybeSpan importer = rawData.string(value.u32<w10::kImporterOffsetOffset>(),
                                                value.u32<w10::kImporterLengthOffset>());
      if (!importer) {
        return Status::failure(Reason::kImporterOutOfRange,
                               value.position() + w10::kImporterOffsetOffset);
      }
      const MaybeSpan host =
          rawData.string(value.u32<w10::kHostOffsetOffset>(), value.u32<w10::kHostLengthOffset>());
      if (!host) {
        return Status::failure(Reason::kHostOutOfRange, value.position() + w10::kHostOffsetOffset);
      }
      Value& made = values->emplace_back();
      putText(made.importer, image, *importer);
      putText(made.host, image, *host);
    }
    Entry& entry = schema.entries.emplace_back();
    putText(entry.name, image, ns.names.data()[i]);
    entry.flags = read.flags;
    entry.hashedLength = read.hashedLength;
    entry.values = Values(values->data() + values->size() - read.valueCount, read.valueCount);
  }
  schema.values = std::move(values);
  return schema;
}

Expected<Schema> win10Schema(ImageBytes image, const Win10Namespace& ns, std::uint32_t version) {
  if (const std::optional<std::size_t> valueCount = valuesInTableOrder(ns)) {
    return win10SchemaInOrder(image, ns, version, *valueCount);
  }
  const Expected<Win10Values> spans = readWin10Values(ns);
  if (!spans) return spans.status();
  auto values = std::make_shared<std::vector<Value>>(spans->values.size());
  for (std::size_t k = 0; k < values->size(); ++k) {
    const ValueSpan& span = spans->values[k];
    putText((*values)[k].importer, image, span.importer);
    putText((*values)[k].host, image, span.host);
  }
  Schema schema;
  schema.layout = Layout::kWindows10;
  schema.version = version;
  schema.hashFactor = ns.hashFactor;
  schema.entries.resize(ns.entries.size());
  for (std::size_t i = 0; i < ns.entries.size(); ++i) {
    const Win10Entry& read = ns.entries[i];
    Entry& entry = schema.entries[i];
    putText(entry.name, image, ns.names[i]);
    entry.flags = read.flags;
    entry.hashedLength = read.hashedLength;
    entry.values = Values(values->data() + spans->first[i], read.valueCount);
  }
  schema.values = std::move(values);
  return schema;
}

}  // namespace

std::u16string Text::str() const {
  std::u16string text(units, u'\0');
  for (std::uint32_t k = 0; k < units; ++k) text[k] = (*this)[k];
  return text;
}

namespace {

// The lines alone: all else that telling the names apart made is freed before they are made.
Table linesOf(ImageBytes image, NameTable names) {
  const NameRecords records = std::move(names.names);
  names = NameTable{};
  return Table(image.data(), tableLines(records));
}

// The table, told the namespace it was read from.
Expected<Table> ofNamespace(Expected<Table> table, Layout layout, std::uint32_t version) {
  if (table) table->setNamespace(layout, version);
  return table;
}

}  // namespace

Expected<Table> readCompactTable(const std::uint8_t* data, std::size_t size) {
  return readCompactTable(data, size, DecodeOptions{});
}

Expected<Table> readCompactTable(const std::uint8_t* data, std::size_t size,
                                 const DecodeOptions& options) {
  const ImageBytes image(data, size);
  // Each namespace is handed over whole, so it is freed once its hosts are taken and its names
  // told apart: it takes no part in the peak of memory.
  return decodeNamespace<Table>(
      image,
      [image](Win7Namespace&& ns, std::uint32_t version) -> Expected<Table> {
        Expected<NameTable> names = tableNames(image, std::move(ns));
        if (!names) return names.status();
        return ofNamespace(linesOf(image, *std::move(names)), Layout::kWindows7, version);
      },
      [image](Win10Namespace&& ns, std::uint32_t version) -> Expected<Table> {
        return ofNamespace(linesOf(image, tableNames(image, std::move(ns))), Layout::kWindows10,
                           version);
      },
      options);
}

Expected<Table> readTableWithImporters(const std::uint8_t* data, std::size_t size) {
  const ImageBytes image(data, size);
  return decodeNamespace<Table>(
      image,
      [image](const Win7Namespace& ns, std::uint32_t version) {
        return ofNamespace(win7TableWithImporters(image, ns), Layout::kWindows7, version);
      },
      [image](const Win10Namespace& ns, std::uint32_t version) {
        return ofNamespace(win10TableWithImporters(image, ns), Layout::kWindows10, version);
      });
}

Expected<std::vector<Redirection>> readTable(const std::uint8_t* data, std::size_t size) {
  return readTable(data, size, DecodeOptions{});
}

Expected<std::vector<Redirection>> readTable(const std::uint8_t* data, std::size_t size,
                                             const DecodeOptions& options) {
  const Expected<Table> table = readCompactTable(data, size, options);
  if (!table) return table.status();
  return std::vector<Redirection>(table->begin(), table->end());
}

Expected<Schema> readSchema(const std::uint8_t* data, std::size_t size) {
  return readSchema(data, size, DecodeOptions{});
}

Expected<Schema> readSchema(const std::uint8_t* data, std::size_t size,
                            const DecodeOptions& options) {
  const ImageBytes image(data, size);
  return decodeNamespace<Schema>(
      image,
      [image](const Win7Namespace& ns, std::uint32_t version) {
        return win7Schema(image, ns, version);
      },
      [image](const Win10Namespace& ns, std::uint32_t version) {
        return win10Schema(image, ns, version);
      },
      options);
}

}  // namespace apiset
