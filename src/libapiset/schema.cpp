#include "apiset/schema.h"

#include "libapiset/parallel_parts.h"
#include "libapiset/schema_decoder.h"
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
Table assembleTable(ImageBytes image, const NameRecords& names, unsigned threads) {
  std::vector<Table::Line> lines(names.size());
  inRangeParts(threads, names.size(), [&](std::size_t from, std::size_t to) {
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
  return Table(image.data(), std::move(lines));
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
  return readCompactTable(data, size, DecodeOptions{});
}

Expected<Table> readCompactTable(const std::uint8_t* data, std::size_t size,
                                 const DecodeOptions& options) {
  const ImageBytes image(data, size);
  DecodedNamespace decoded;
  if (const Status status = decodeNamespace(image, decoded, Decode::kTable, options); !status) {
    return status;
  }
  // The namespace as read is of no more use: freed before the lines are made, it takes no part
  // in the peak of memory.
  const NameRecords names = std::move(decoded.names);
  decoded = DecodedNamespace{};
  return assembleTable(image, names, threadsOf(options));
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
  DecodedNamespace decoded;
  if (const Status status = decodeNamespace(image, decoded, Decode::kSchema, options); !status) {
    return status;
  }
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
