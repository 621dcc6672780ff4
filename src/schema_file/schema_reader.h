#pragma once

#include <string>

#include "apiset/apiset_types.h"

namespace apiset {

// Reads the whole file into image with one read. False when the file cannot be opened, is empty,
// is 4 GiB or larger, or yields fewer bytes than its size; image is then left empty. A failed size
// query throws boost::filesystem::filesystem_error; it fails for every open file that is not a
// regular file, such as a FIFO or a device. Never waits on the file, even where nothing writes to
// a FIFO.
bool readSchemaImage(const std::u16string& path, SchemaImage& image);

}  // namespace apiset
