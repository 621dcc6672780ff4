#include "load_sequence.h"

#include <cstdint>
#include <string>

#include "deferred_resolution.h"
#include "namespace_decoder.h"
#include "schema_file.h"
#include "section_lookup.h"
#include "table_assembly.h"

namespace apiset {

bool loadApiSetTable(ApiSetTable& table, DirectoryQueries& queries) {
  table.image.clear();
  table.lines.clear();
  const std::u16string fileName = u"apisetschema.dll";
  std::u16string directory;
  if (!locateSchemaFile(queries, fileName, directory)) return true;
  if (!readSchemaImage(joinPath(directory, fileName), table.image)) return false;
  return decodeSchemaImage(table.image, table.lines);
}

bool decodeSchemaImage(const SchemaImage& image, std::vector<TableLine>& lines) {
  lines.clear();
  std::uint32_t sectionHeader = 0;
  if (!findSection(image, ".apiset", sectionHeader)) return false;
  NameTable names;
  NameOffsetIndex index;
  DeferredQueue queue;
  if (!decodeNamespace(image, sectionHeader, names, index, queue)) return false;
  if (!resolveDeferred(index, queue, names)) return false;
  return assembleTable(image, names, lines);
}

}  // namespace apiset
