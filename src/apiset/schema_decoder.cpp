#include "apiset/schema_decoder.h"

#include <cstdint>

#include "apiset/deferred_resolution.h"
#include "apiset/namespace_decoder.h"
#include "apiset/schema_layout.h"
#include "apiset/section_lookup.h"
#include "apiset/table_assembly.h"
#include "apiset/win10_namespace_decoder.h"

namespace apiset {

namespace {
// The namespace of Windows 7 and 8, its aliases resolved.
bool decodeWin7Table(const SchemaImage& image, std::uint32_t sectionHeader, NameRecords& names) {
  NameOffsetIndex index;
  DeferredQueue queue;
  return decodeNamespace(image, sectionHeader, names, index, queue) &&
         resolveDeferred(index, queue, names);
}
}  // namespace

bool decodeSchemaImage(const SchemaImage& image, std::vector<TableLine>& lines) {
  lines.clear();
  std::uint32_t sectionHeader = 0;
  if (!findSection(image, ".apiset", sectionHeader)) return false;
  NameRecords names;
  // The layout of Windows 7 and 8 has no version field, so it is always tried first, and only a
  // namespace that it cannot decode is read as the layout of Windows 10 and 11.
  if (!decodeWin7Table(image, sectionHeader, names)) {
    std::uint32_t version = 0;
    names.clear();
    if (!readNamespaceVersion(image, sectionHeader, version) ||
        version != layout::win10::kVersion || !decodeWin10Namespace(image, sectionHeader, names)) {
      return false;
    }
  }
  return assembleTable(image, names, lines);
}

}  // namespace apiset
