#include "schema_file/schema_reader.h"

#include <cstdint>
#include <limits>

#include <boost/filesystem/exception.hpp>

namespace apiset {

namespace {
// Fills buffer from file; false when the file ends or fails first. Reads may come up short on
// some files without being at the end, so one read is not taken for all.
bool readExactly(OpenFile& file, std::uint8_t* buffer, std::size_t size) {
  while (size > 0) {
    const std::ptrdiff_t got = file.read(buffer, size);
    if (got <= 0 || static_cast<std::size_t>(got) > size) return false;
    buffer += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool atEndOfFile(OpenFile& file) {
  std::uint8_t probe = 0;
  return file.read(&probe, 1) == 0;
}
}  // namespace

bool readSchemaImage(const std::u16string& path, SchemaImage& image) {
  return readSchemaImage(path, image, openForReading);
}

bool readSchemaImage(const std::u16string& path, SchemaImage& image, const FileOpener& open) {
  image.clear();
  const boost::filesystem::path hostPath = toHostPath(path);
  std::unique_ptr<OpenFile> file = open(hostPath);
  if (!file) return false;

  FileStamp before;
  boost::system::error_code error;
  if (!file->stamp(before, error)) {
    throw boost::filesystem::filesystem_error("boost::filesystem::file_size", hostPath, error);
  }
  // An image's length is a 32-bit count; a larger file would be read only in part.
  if (before.size == 0 || before.size > std::numeric_limits<std::uint32_t>::max()) return false;

  SchemaImage bytes(static_cast<std::size_t>(before.size));
  if (!readExactly(*file, bytes.data(), bytes.size()) || !atEndOfFile(*file)) return false;
  // A write meanwhile that leaves the size as it was still moves the time of the last write.
  FileStamp after;
  if (!file->stamp(after, error) || after != before) return false;
  file.reset();
  image = std::move(bytes);
  return true;
}

}  // namespace apiset
