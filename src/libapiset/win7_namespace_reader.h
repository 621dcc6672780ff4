#pragma once

#include "apiset/expected.h"
#include "apiset/options.h"
#include "apiset/status.h"
#include "libapiset/apiset_types.h"
#include "libapiset/image_reader.h"
#include "libapiset/namespace.h"

namespace apiset {

// Reads the namespace of Windows 7 and 8 in rawData, entry by entry in table order, each offset and
// length tested before its use. The namespace carries options, and its lists come from
// options.memory. Fails at the first test that fails: the raw data shorter than the header, an
// entry table longer than the raw data, an entry outside the image, a name, value array head or
// host of value entry 0 outside the raw data, or a value count other than 1 or 2. A two-value
// entry is importer-specific when value entry 0's importer is empty and value entry 1
// lies within the raw data with a non-empty importer and both its strings within the raw data;
// any other is an alias.
Expected<Win7Namespace> readWin7Namespace(ImageBytes image, const ByteView& rawData,
                                          const DecodeOptions& options = DecodeOptions{});

}  // namespace apiset
