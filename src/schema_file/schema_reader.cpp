#include <cstdint>
#include <limits>

#include <boost/filesystem/operations.hpp>

#include "schema_file/host_files.h"
#include "schema_file/schema_reader.h"

namespace apiset {

bool readSchemaImage(const std::u16string& path, SchemaImage& image) {
  image.clear();
  const boost::filesystem::path hostPath = toHostPath(path);
  std::unique_ptr<std::istream> stream = openForReading(hostPath);
  if (!stream) return false;

  const boost::uintmax_t size = boost::filesystem::file_size(hostPath);
  // An image's length is a 32-bit count; a larger file would be read only in part.
  if (size == 0 || size > std::numeric_limits<std::uint32_t>::max()) return false;

  SchemaImage bytes(static_cast<std::size_t>(size));
  stream->read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (stream->rdstate() != std::ios_base::goodbit) return false;
  stream.reset();
  image = std::move(bytes);
  return true;
}

}  // namespace apiset
