#pragma once

#include "apiset/expected.h"
#include "apiset/options.h"
#include "apiset/status.h"
#include "libapiset/apiset_types.h"
#include "libapiset/image_reader.h"
#include "libapiset/namespace.h"

namespace apiset {

// Reads the namespace of Windows 10 and 11 in rawData, whatever its version field holds: per entry
// its name, flags, hashed length, the extent of its value array and the host of value entry 0.
// Fails at the first extent (header, entry table, name, value array, host of value entry 0) that
// does not lie within the raw data. The later value entries and the hash table are read by those
// who need them (readWin10Values, the resolver). The namespace carries options, and its lists
// come from options.memory.
Expected<Win10Namespace> readWin10Namespace(const ByteView& rawData,
                                            const DecodeOptions& options = DecodeOptions{});

// Every value entry of a namespace, each decoded once: entry i's values are
// values[first[i], first[i] + valueCount).
struct Win10Values {
  std::vector<ValueSpan> values;
  std::vector<std::uint32_t> first;
};

// Every value entry that some entry's value array covers, decoded once however the arrays
// overlap. Fails at the first value entry, in table order and then in value order, whose importer
// or host does not lie within the raw data; importer before host.
Expected<Win10Values> readWin10Values(const Win10Namespace& ns);

}  // namespace apiset
