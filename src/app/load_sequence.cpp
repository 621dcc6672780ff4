#include "app/load_sequence.h"

#include <string>

#include "schema_file/schema_location.h"
#include "schema_file/schema_reader.h"

namespace apiset {

bool loadApiSetTable(ApiSetTable& table, DirectoryQueries& queries) {
  table.image.clear();
  table.lines.clear();
  const std::u16string fileName = u"apisetschema.dll";
  std::u16string directory;
  if (!locateSchemaFile(queries, fileName, directory)) return true;
  if (!readSchemaImage(joinPath(directory, fileName), table.image)) return false;
  Expected<std::vector<Redirection>> lines = readTable(table.image.data(), table.image.size());
  if (!lines) return false;
  table.lines = std::move(*lines);
  return true;
}

}  // namespace apiset
