/*
 * Locates the schema module, reads it into the table's image and decodes it into lines whose
 * strings point into that image, so the image must stay unchanged while the lines are in use. A
 * flag raised only around the read lets the allocator recognise the image's block.
 */
#include "app/load_sequence.h"

#include <atomic>
#include <string>

#include "schema_file/schema_location.h"
#include "schema_file/schema_reader.h"

namespace apiset {

namespace {

std::atomic<bool> imageBeingRead{false};

// Marks the read of the image, however it ends.
class ImageRead {
 public:
  ImageRead() { imageBeingRead = true; }
  ~ImageRead() { imageBeingRead = false; }
  ImageRead(const ImageRead&) = delete;
  ImageRead& operator=(const ImageRead&) = delete;
};

// The guard's destructor lowers the flag even when the read throws, and before decoding allocates
// its work arrays.
bool readImage(const std::u16string& path, SchemaImage& image) {
  const ImageRead marked;
  return readSchemaImage(path, image);
}

}  // namespace

bool readingSchemaImage() { return imageBeingRead; }

bool loadApiSetTable(ApiSetTable& table, DirectoryQueries& queries) {
  table.image.clear();
  table.lines = Table();
  const std::u16string fileName = u"apisetschema.dll";
  std::u16string directory;
  if (!locateSchemaFile(queries, fileName, directory)) return true;
  if (!readImage(joinPath(directory, fileName), table.image)) return false;
  Expected<Table> lines = readCompactTable(table.image.data(), table.image.size());
  if (!lines) return false;
  table.lines = std::move(*lines);
  return true;
}

}  // namespace apiset
