#include "apiset/schema.h"

#include <limits>

#include "apiset/schema_decoder.h"

namespace apiset {

std::u16string Text::str() const {
  std::u16string text(units, u'\0');
  for (std::uint32_t k = 0; k < units; ++k) text[k] = (*this)[k];
  return text;
}

Expected<std::vector<Redirection>> readTable(const std::uint8_t* data, std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    return Status::failure(Reason::kImageTooLarge, size);
  }
  const SchemaImage image(data, data + size);
  std::vector<TableLine> lines;
  if (!decodeSchemaImage(image, lines)) return Status::failure(Reason::kSectionMissing, 0);
  std::vector<Redirection> table;
  table.reserve(lines.size());
  for (const TableLine& line : lines) {
    table.push_back({{data + line.name.position, line.name.units},
                     {data + line.host.position, line.host.units}});
  }
  return table;
}

}  // namespace apiset
