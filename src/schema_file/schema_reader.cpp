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

// A SchemaImage as the buffer of a read.
class VectorImage final : public ImageBuffer {
 public:
  explicit VectorImage(SchemaImage& image) : image_(image) {}
  std::uint8_t* makeRoom(std::size_t size) override {
    image_.assign(size, 0);
    return image_.data();
  }
  void clear() override { SchemaImage().swap(image_); }

 private:
  SchemaImage& image_;
};
}  // namespace

bool readSchemaImage(const std::u16string& path, SchemaImage& image) {
  return readSchemaImage(path, image, openForReading);
}

bool readSchemaImage(const std::u16string& path, SchemaImage& image, const FileOpener& open) {
  VectorImage buffer(image);
  return readSchemaImage(path, buffer, open);
}

bool readSchemaImage(const std::u16string& path, ImageBuffer& buffer, const FileOpener& open) {
  buffer.clear();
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

  const auto size = static_cast<std::size_t>(before.size);
  // A write meanwhile that leaves the size as it was still moves the time of the last write.
  FileStamp after;
  if (!readExactly(*file, buffer.makeRoom(size), size) || !atEndOfFile(*file) ||
      !file->stamp(after, error) || after != before) {
    buffer.clear();
    return false;
  }
  return true;
}

}  // namespace apiset
