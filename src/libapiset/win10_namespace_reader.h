#pragma once

#include "apiset/status.h"
#include "libapiset/apiset_types.h"
#include "libapiset/image_reader.h"
#include "libapiset/namespace.h"

namespace apiset {

// Reads the namespace of Windows 10 and 11 in rawData into ns (layout, hash table fields, names
// and win10), whatever its version field holds: per entry its name, flags, hashed length, the
// extent of its value array and the host of value entry 0. Fails at the first extent (header,
// entry table, name, value array, host of value entry 0) that does not lie within the raw data;
// ns is then of no use. The later value entries and the hash table are read by those who need
// them (readWin10Values, the resolver).
Status readWin10Namespace(const ByteView& rawData, Namespace& ns);

// Every value entry that some entry's value array covers, decoded once however the arrays
// overlap: entry i's values are values[first[i], first[i] + valueCount). Fails at the first value
// entry, in table order and then in value order, whose importer or host does not lie within the
// raw data; importer before host.
Status readWin10Values(const Namespace& ns, std::vector<ValueSpan>& values,
                       std::vector<std::uint32_t>& first);

}  // namespace apiset
