#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "schema_file/host_files.h"
#include "schema_file/image_buffer.h"
#include "schema_file/schema_image.h"

namespace apiset {

using FileOpener = std::function<std::unique_ptr<OpenFile>(const boost::filesystem::path&)>;

// Reads the whole file into image. Size, bytes and the end of file all come from the one file
// opened, so a file put in its place meanwhile changes nothing. False when the file cannot be
// opened, is empty, is 4 GiB or larger, yields fewer or more bytes than its size, or has another
// size or time of last write after the read than before it; image is then left empty. A file
// with no size to read (a FIFO, a device) throws boost::filesystem::filesystem_error, as
// boost::filesystem::file_size does. Never waits on the file, even where nothing writes to a FIFO.
bool readSchemaImage(const std::u16string& path, SchemaImage& image);

// The same, with the file opened by open.
bool readSchemaImage(const std::u16string& path, SchemaImage& image, const FileOpener& open);

// The same into buffer, whose owner chose its memory, and which is left empty on failure: the
// room for the bytes is made once the file's size is known.
bool readSchemaImage(const std::u16string& path, ImageBuffer& buffer, const FileOpener& open);

}  // namespace apiset
