#include "app/load_sequence.h"

#include <string>

#include "app/mapped_work_memory.h"
#include "schema_file/schema_location.h"
#include "schema_file/schema_reader.h"

namespace apiset {

Expected<ApiSetTable> loadApiSetTable(DirectoryQueries& queries) {
  ApiSetTable table;
  const std::u16string fileName = u"apisetschema.dll";
  std::u16string directory;
  if (!locateSchemaFile(queries, fileName, directory)) return table;
  if (!readSchemaImage(joinPath(directory, fileName), table.image, openForReading)) {
    return Status::failure(Reason::kModuleUnreadable, 0);
  }
  MappedWorkMemory memory;
  DecodeOptions options;
  options.memory = &memory;
  Expected<Table> lines = readCompactTable(table.image.data(), table.image.size(), options);
  if (!lines) return lines.status();
  // The lines point into the image's block, which moves with the table as it is.
  table.lines = *std::move(lines);
  return table;
}

}  // namespace apiset
