#include "apiset/schema.h"

#include "apiset/alias_index.h"
#include "apiset/schema_decoder.h"
#include "apiset/win10_namespace_decoder.h"
#include "apiset/win7_namespace_decoder.h"

namespace apiset {

namespace {

Text textOf(ImageBytes image, const TextSpan& span) {
  return {image.data() + span.position, span.units};
}

// The entries of a namespace of Windows 7 and 8 that decoded, aliases pointing at the name of the
// first entry at the offset they refer to, which resolution found.
std::vector<Entry> win7Entries(ImageBytes image, const ByteView& rawData) {
  std::vector<Win7Entry> read;
  std::vector<TextSpan> names;
  readWin7Entries(image, rawData, read, names);
  NameOffsetIndex firstAt;
  std::vector<std::uint32_t> references;
  for (std::size_t i = 0; i < read.size(); ++i) {
    firstAt.emplace(read[i].nameOffset, static_cast<NameId>(i));
    if (read[i].valueCount == 2) references.push_back(read[i].refNameOffset);
  }
  std::vector<NameId> referenced;
  firstAt.findEach(references, referenced);

  std::vector<Entry> entries(read.size());
  std::size_t nextReference = 0;
  for (std::size_t i = 0; i < read.size(); ++i) {
    Entry& entry = entries[i];
    entry.name = textOf(image, names[i]);
    entry.alias = read[i].valueCount == 2;
    const TextSpan host = entry.alias ? names[referenced[nextReference++]] : read[i].host;
    entry.values.push_back(Value{Text{image.data(), 0}, textOf(image, host)});
  }
  return entries;
}

std::vector<Entry> win10Entries(ImageBytes image, const std::vector<Win10Entry>& read,
                                const std::vector<Win10Value>& values) {
  std::vector<Entry> entries(read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    Entry& entry = entries[i];
    entry.name = textOf(image, read[i].name);
    entry.flags = read[i].flags;
    entry.values.reserve(read[i].valueCount);
    for (std::size_t j = 0; j < read[i].valueCount; ++j) {
      const Win10Value& value = values[read[i].firstValue + j];
      entry.values.push_back(Value{textOf(image, value.importer), textOf(image, value.host)});
    }
  }
  return entries;
}

}  // namespace

std::u16string Text::str() const {
  std::u16string text(units, u'\0');
  for (std::uint32_t k = 0; k < units; ++k) text[k] = (*this)[k];
  return text;
}

Expected<std::vector<Redirection>> readTable(const std::uint8_t* data, std::size_t size) {
  const ImageBytes image(data, size);
  std::vector<TableLine> lines;
  if (const Status status = decodeSchemaImage(image, lines); !status) return status;
  std::vector<Redirection> table(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    table[k] = {textOf(image, lines[k].name), textOf(image, lines[k].host)};
  }
  return table;
}

Expected<Schema> readSchema(const std::uint8_t* data, std::size_t size) {
  const ImageBytes image(data, size);
  DecodedNamespace decoded;
  if (const Status status = decodeNamespace(image, decoded, Win10Names::kSkipped); !status) {
    return status;
  }
  Schema schema;
  schema.layout = decoded.layout;
  schema.version = decoded.version;
  if (decoded.layout == Layout::kWindows7) {
    schema.entries = win7Entries(image, decoded.rawData);
    return schema;
  }
  std::vector<Win10Entry> entries;
  std::vector<Win10Value> values;
  if (const Status status = readWin10Entries(image, decoded.rawData, entries, values); !status) {
    return status;
  }
  schema.entries = win10Entries(image, entries, values);
  return schema;
}

}  // namespace apiset
