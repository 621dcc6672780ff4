#include "apiset/table_assembly.h"

#include <cstddef>
#include <cstdint>

#include "apiset/image_reader.h"

namespace apiset {

bool assembleTable(ImageBytes image, const NameRecords& names, std::vector<TableLine>& lines) {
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

}  // namespace apiset
