#pragma once

#include <cstdint>
#include <vector>

#include "apiset/alias_index.h"
#include "apiset/apiset_types.h"
#include "apiset/image_reader.h"
#include "apiset/status.h"

namespace apiset {

// An entry of the namespace of Windows 7 and 8 whose offsets and lengths passed their tests.
// valueCount is 1 or 2, except in the last entry read when reading failed on it.
struct Win7Entry {
  std::uint32_t nameOffset = 0;
  std::uint32_t valueCount = 0;
  std::uint32_t refNameOffset = 0;  // of value entry 0
  std::uint32_t refField = 0;       // where that offset lies in the image
  TextSpan host;                    // of value entry 0
};

// Reads the entries of the namespace in rawData, in table order, up to the first that fails a
// test: an offset or length outside the raw data, an entry outside the image, or a value count
// other than 1 or 2. The entry with that count is kept, as its name is filed before its count is
// looked at; entries before a failure are kept too. names[i] is the name of entries[i], apart, as
// telling names apart takes the names alone.
Status readWin7Entries(ImageBytes image, const ByteView& rawData, std::vector<Win7Entry>& entries,
                       std::vector<TextSpan>& names);

// The first pass over the namespace: readWin7Entries, then each distinct name gets an entry in
// names, every API set's name offset goes into index when the namespace has an alias to look one
// up, every single-value API set's name gets its host unless it has one, and every alias (an API
// set with two values) is appended to aliases, in table order. What was filed before a failure
// stays filed.
Status fileWin7Namespace(ImageBytes image, const ByteView& rawData, NameRecords& names,
                         NameOffsetIndex& index, DeferredEntries& aliases);

// The namespace of Windows 7 and 8 in rawData, its aliases resolved (resolveDeferred): names as
// fileWin7Namespace gives them, every alias with the host of the API set it refers to.
Status decodeWin7Namespace(ImageBytes image, const ByteView& rawData, NameRecords& names);

}  // namespace apiset
