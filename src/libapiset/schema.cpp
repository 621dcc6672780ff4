#include "apiset/schema.h"

#include "libapiset/schema_decoder.h"
#include "libapiset/table_names.h"

namespace apiset {

namespace {

Text textOf(ImageBytes image, const TextSpan& span) {
  return {image.data() + span.position, span.units};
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

Expected<Schema> win7Schema(ImageBytes image, const Win7Namespace& ns, std::uint32_t version) {
  const Expected<NameTable> names = tableNames(image, ns);
  if (!names) return names.status();
  // One value an entry, two for an importer-specific one: room for all, so the views taken while
  // they are added stay where they point.
  std::vector<Value> values;
  values.reserve(ns.entries.size() + ns.importers.size());
  const Text noImporter{image.data() + ns.rawData.position(), 0};
  Schema schema;
  schema.layout = Layout::kWindows7;
  schema.version = version;
  schema.entries.resize(ns.entries.size());
  std::size_t alias = 0;
  for (std::size_t i = 0; i < ns.entries.size(); ++i) {
    const Win7Entry& read = ns.entries[i];
    const std::size_t first = values.size();
    // An alias's one value names the entry it refers to.
    const TextSpan& host =
        read.form == Win7Form::kAlias ? ns.names[names->aliasTargets[alias++]] : read.host;
    values.push_back({noImporter, textOf(image, host)});
    if (read.form == Win7Form::kImporterSpecific) {
      const ValueSpan& second = ns.importers[read.detail];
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

Expected<Schema> win10Schema(ImageBytes image, const Win10Namespace& ns, std::uint32_t version) {
  const Expected<Win10Values> spans = readWin10Values(ns);
  if (!spans) return spans.status();
  auto values = std::make_shared<std::vector<Value>>(spans->values.size());
  for (std::size_t k = 0; k < spans->values.size(); ++k) {
    const ValueSpan& span = spans->values[k];
    (*values)[k] = {textOf(image, span.importer), textOf(image, span.host)};
  }
  Schema schema;
  schema.layout = Layout::kWindows10;
  schema.version = version;
  schema.hashFactor = ns.hashFactor;
  schema.entries.resize(ns.entries.size());
  for (std::size_t i = 0; i < ns.entries.size(); ++i) {
    const Win10Entry& read = ns.entries[i];
    Entry& entry = schema.entries[i];
    entry.name = textOf(image, ns.names[i]);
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
