#include "table_assembly.h"

#include <utility>

#include "image_reader.h"

namespace apiset {

bool assembleApiSetMap(const SchemaImage& image, const NameTable& names, ApiSetMap& map) {
  for (const ApiSetName& entry : names) {
    if (!entry.host) continue;
    Utf16String name;
    Utf16String host;
    if (!readUtf16(image, entry.name, name) || !readUtf16(image, *entry.host, host)) return false;
    // Schema tables are sorted, so the end is usually the right place at once.
    map.emplace_hint(map.end(), std::move(name), std::move(host));
  }
  return true;
}

}  // namespace apiset
