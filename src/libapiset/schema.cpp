#include "apiset/schema.h"

#include "libapiset/parallel_parts.h"
#include "libapiset/schema_decoder.h"
#include "libapiset/table_names.h"
#include "libapiset/win10_namespace_reader.h"

namespace apiset {

namespace {

Text textOf(ImageBytes image, const TextSpan& span) {
  return {image.data() + span.position, span.units};
}

// The names, each with its host, as lines in code-unit order: each name goes to the place that
// its order gives, so nothing is compared. The orders of one identifyNames call are distinct and
// below the table's size, and every name of a decoded namespace has a host. A large table's
// lines are placed in parts on several threads, each writing lines of its own.
std::vector<Table::Line> tableLines(const NameRecords& names) {
  std::vector<Table::Line> lines(names.size());
  inRangeParts(names.size(), [&](std::size_t from, std::size_t to) {
    // In a table not written in name order the places fall anywhere in the lines, each write
    // waiting for its line's page and cache line: fetched some records ahead, they overlap.
    constexpr std::size_t kFetchAhead = 16;
    for (std::size_t k = from; k < to; ++k) {
#if defined(__GNUC__)
      if (k + kFetchAhead < to) __builtin_prefetch(&lines[names[k + kFetchAhead].order], 1);
#endif
      const NameRecord& name = names[k];
      const TextSpan host = name.host.value_or(TextSpan{});
      lines[name.order] = {name.name.position, name.name.units, host.position, host.units};
    }
  });
  return lines;
}

Table::ImporterLine importerLine(const ValueSpan& value) {
  return {value.importer.position, value.importer.units, value.host.position, value.host.units};
}

// The table with each line's importer-specific hosts, those of the entry whose own host its name
// took: the value entries decoded once, each line a range of them. ownRange(i) is entry i's.
template <class OwnRange>
Table withImporters(ImageBytes image, const DecodedNamespace& decoded,
                    const std::vector<ValueSpan>& values, const OwnRange& ownRange) {
  std::vector<Table::ImporterLine> importers(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) importers[k] = importerLine(values[k]);
  std::vector<Table::ImporterRange> ranges;
  if (!importers.empty()) {
    ranges.resize(decoded.names.size());
    for (std::size_t id = 0; id < decoded.names.size(); ++id) {
      const std::uint32_t giver = decoded.givers[id];
      if (giver != kNoGiver) ranges[decoded.names[id].order] = ownRange(giver);
    }
  }
  Table table(image.data(), tableLines(decoded.names), std::move(importers), std::move(ranges));
  table.setNamespace(decoded.ns.layout, decoded.ns.version);
  return table;
}

Schema win7Schema(ImageBytes image, const DecodedNamespace& decoded) {
  const Namespace& ns = decoded.ns;
  // One value an entry, two for an importer-specific one: room for all, so the views taken while
  // they are added stay where they point.
  std::vector<Value> values;
  values.reserve(ns.win7.size() + ns.win7Importers.size());
  const Text noImporter{image.data() + ns.rawData.position(), 0};
  Schema schema;
  schema.entries.resize(ns.win7.size());
  std::size_t alias = 0;
  for (std::size_t i = 0; i < ns.win7.size(); ++i) {
    const Win7Entry& read = ns.win7[i];
    const std::size_t first = values.size();
    // An alias's one value names the entry it refers to.
    const TextSpan& host =
        read.form == Win7Form::kAlias ? ns.names[decoded.aliasTargets[alias++]] : read.host;
    values.push_back({noImporter, textOf(image, host)});
    if (read.form == Win7Form::kImporterSpecific) {
      const ValueSpan& second = ns.win7Importers[read.detail];
      values.push_back({textOf(image, second.importer), textOf(image, second.host)});
    }
    Entry& entry = schema.entries[i];
    entry.name = textOf(image, ns.names[i]);
    entry.alias = read.form == Win7Form::kAlias;
    entry.values = Values(values.data() + first, values.size() - first);
  }
  schema.values = std::make_shared<const std::vector<Value>>(std::move(values));
  return schema;
}

Expected<Schema> win10Schema(ImageBytes image, const Namespace& ns) {
  std::vector<ValueSpan> spans;
  std::vector<std::uint32_t> first;
  if (const Status read = readWin10Values(ns, spans, first); !read) return read;
  auto values = std::make_shared<std::vector<Value>>(spans.size());
  for (std::size_t k = 0; k < spans.size(); ++k) {
    (*values)[k] = {textOf(image, spans[k].importer), textOf(image, spans[k].host)};
  }
  Schema schema;
  schema.hashFactor = ns.hashFactor;
  schema.entries.resize(ns.win10.size());
  for (std::size_t i = 0; i < ns.win10.size(); ++i) {
    const Win10Entry& read = ns.win10[i];
    Entry& entry = schema.entries[i];
    entry.name = textOf(image, ns.names[i]);
    entry.flags = read.flags;
    entry.hashedLength = read.hashedLength;
    entry.values = Values(values->data() + first[i], read.valueCount);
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

Expected<Table> readCompactTable(const std::uint8_t* data, std::size_t size) {
  const ImageBytes image(data, size);
  DecodedNamespace decoded;
  if (const Status status = decodeNamespace(image, decoded, Decode::kTable); !status) return status;
  // The namespace as read is of no more use: freed before the lines are made, it takes no part
  // in the peak of memory.
  const NameRecords names = std::move(decoded.names);
  const Layout layout = decoded.ns.layout;
  const std::uint32_t version = decoded.ns.version;
  decoded = DecodedNamespace{};
  Table table(image.data(), tableLines(names));
  table.setNamespace(layout, version);
  return table;
}

Expected<Table> readTableWithImporters(const std::uint8_t* data, std::size_t size) {
  const ImageBytes image(data, size);
  DecodedNamespace decoded;
  if (const Status status = decodeNamespace(image, decoded); !status) return status;
  const Namespace& ns = decoded.ns;
  if (ns.layout == Layout::kWindows7) {
    // An importer-specific entry's second value serves its one importer.
    return withImporters(image, decoded, ns.win7Importers, [&ns](std::uint32_t i) {
      const Win7Entry& entry = ns.win7[i];
      return entry.form == Win7Form::kImporterSpecific ? Table::ImporterRange{entry.detail, 1}
                                                       : Table::ImporterRange{};
    });
  }
  std::vector<ValueSpan> values;
  std::vector<std::uint32_t> first;
  if (const Status read = readWin10Values(ns, values, first); !read) return read;
  // Without aliases, telling the names apart cannot fail.
  (void)tableNames(image, decoded.ns, Decode::kSchema, decoded.names, decoded.ids, decoded.givers,
                   decoded.aliasTargets);
  // Every value after the first serves the importer it names.
  return withImporters(image, decoded, values, [&ns, &first](std::uint32_t i) {
    const std::uint32_t count = ns.win10[i].valueCount;
    return count > 1 ? Table::ImporterRange{first[i] + 1, count - 1} : Table::ImporterRange{};
  });
}

Expected<std::vector<Redirection>> readTable(const std::uint8_t* data, std::size_t size) {
  const Expected<Table> table = readCompactTable(data, size);
  if (!table) return table.status();
  return std::vector<Redirection>(table->begin(), table->end());
}

Expected<Schema> readSchema(const std::uint8_t* data, std::size_t size) {
  const ImageBytes image(data, size);
  DecodedNamespace decoded;
  if (const Status status = decodeNamespace(image, decoded); !status) return status;
  Expected<Schema> schema = decoded.ns.layout == Layout::kWindows7
                                ? Expected<Schema>(win7Schema(image, decoded))
                                : win10Schema(image, decoded.ns);
  if (schema) {
    schema->layout = decoded.ns.layout;
    schema->version = decoded.ns.version;
  }
  return schema;
}

}  // namespace apiset
