#include "app/load_sequence.h"

#include <string>

#include "app/mapped_work_memory.h"
#include "schema_file/schema_location.h"
#include "schema_file/schema_reader.h"

namespace apiset {

bool loadApiSetTable(ApiSetTable& table, DirectoryQueries& queries) {
  table.image.clear();
  table.lines = Table();
  const std::u16string fileName = u"apisetschema.dll";
  std::u16string directory;
  if (!locateSchemaFile(queries, fileName, directory)) return true;
  if (!readSchemaImage(joinPath(directory, fileName), table.image, openForReading)) return false;
  MappedWorkMemory memory;
  DecodeOptions options;
  options.memory = &memory;
  Expected<Table> lines = readCompactTable(table.image.data(), table.image.size(), options);
  if (!lines) return false;
  table.lines = std::move(*lines);
  return true;
}

}  // namespace apiset
