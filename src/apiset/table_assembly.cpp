#include "table_assembly.h"

#include <cstddef>
#include <cstdint>

#include "image_reader.h"

namespace apiset {

namespace {
bool lies(const SchemaImage& image, const SchemaString& string) {
  return inImage(image, string.position, std::uint64_t{string.units} * 2);
}
}  // namespace

bool assembleTable(const SchemaImage& image, const NameTable& names,
                   std::vector<TableLine>& lines) {
  lines.clear();
  constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
  std::vector<std::uint32_t> atPlace(names.size(), kEmpty);
  for (std::size_t id = 0; id < names.size(); ++id) {
    const ApiSetName& entry = names[id];
    if (entry.order >= names.size() || atPlace[entry.order] != kEmpty) return false;
    if (!lies(image, entry.name) || (entry.host && !lies(image, *entry.host))) return false;
    atPlace[entry.order] = static_cast<std::uint32_t>(id);
  }
  std::size_t hosted = 0;
  for (const ApiSetName& entry : names) hosted += entry.host.has_value();
  lines.reserve(hosted);
  for (const std::uint32_t id : atPlace) {
    const ApiSetName& entry = names[id];
    if (entry.host) lines.push_back(TableLine{entry.name, *entry.host});
  }
  return true;
}

ApiSetMap copyApiSetMap(const SchemaImage& image, const std::vector<TableLine>& lines) {
  ApiSetMap map;
  for (const TableLine& line : lines) {
    Utf16String name;
    Utf16String host;
    readUtf16(image, line.name, name);
    readUtf16(image, line.host, host);
    map.emplace_hint(map.end(), std::move(name), std::move(host));
  }
  return map;
}

}  // namespace apiset
