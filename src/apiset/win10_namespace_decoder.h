#pragma once

#include <cstdint>
#include <vector>

#include "apiset/apiset_types.h"
#include "apiset/image_reader.h"
#include "apiset/status.h"

namespace apiset {

// Decodes the namespace of Windows 10 and 11 in rawData, whatever its version field holds. Gives
// each distinct name an entry in names with the host of the first API set of that name: the
// string of its value entry 0, or an empty one when it has no values. The layout has no
// references between API sets, so every name gets a host. Fails at the first extent (header,
// entry table, name, value array, host of value entry 0) that does not lie within the raw data;
// names is then of no use.
Status decodeWin10Namespace(ImageBytes image, const ByteView& rawData, NameRecords& names);

// What decodeWin10Namespace reads and tests before it tells names apart: names[i] and hosts[i]
// for entry i, the host of its value entry 0 or an empty one, and the same first failure.
Status readWin10Hosts(ImageBytes image, const ByteView& rawData, std::vector<TextSpan>& names,
                      std::vector<TextSpan>& hosts);

// One value entry of the layout, and one namespace entry with its values, for reading the whole
// namespace as it stands.
struct Win10Value {
  TextSpan importer;
  TextSpan host;
};
struct Win10Entry {
  TextSpan name;
  std::uint32_t flags = 0;
  std::size_t firstValue = 0;  // its values are values[firstValue, firstValue + valueCount)
  std::uint32_t valueCount = 0;
};

// Every entry in table order with every value entry of it, the importers and hosts of later
// value entries tested like those of value entry 0. Fails at the first extent that does not lie
// within the raw data; the entries are then of no use.
Status readWin10Entries(ImageBytes image, const ByteView& rawData, std::vector<Win10Entry>& entries,
                        std::vector<Win10Value>& values);

}  // namespace apiset
