#include "apiset/table_assembly.h"

#include <cstddef>
#include <cstdint>

#include "apiset/image_reader.h"

namespace apiset {

namespace {
bool lies(const SchemaImage& image, const TextSpan& string) {
  return inImage(image, string.position, std::uint64_t{string.units} * 2);
}
}  // namespace

bool assembleTable(const SchemaImage& image, const NameRecords& names,
                   std::vector<TableLine>& lines) {
  lines.clear();
  // Each name is written straight to its place, which costs no wait on a read from anywhere;
  // the names without a host are then squeezed out in one pass.
  enum : std::uint8_t { kFree, kWithoutHost, kWithHost };
  std::vector<std::uint8_t> state(names.size(), kFree);
  std::vector<TableLine> placed(names.size());
  for (const NameRecord& entry : names) {
    if (entry.order >= names.size() || state[entry.order] != kFree) return false;
    if (!lies(image, entry.name) || (entry.host && !lies(image, *entry.host))) return false;
    state[entry.order] = entry.host ? kWithHost : kWithoutHost;
    placed[entry.order] = TableLine{entry.name, entry.host.value_or(TextSpan{})};
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < placed.size(); ++k) {
    if (state[k] == kWithHost) placed[kept++] = placed[k];
  }
  placed.resize(kept);
  lines.swap(placed);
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
