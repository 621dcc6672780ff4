#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace apiset {

// UTF-16 code units as they stand in the schema. char16_t is unsigned, so std::u16string's
// ordering compares code units as unsigned 16-bit numbers, the shorter prefix first.
using Utf16String = std::u16string;

// API set name -> host module name, in code-unit order of the names.
using ApiSetMap = std::map<Utf16String, Utf16String>;

// The whole schema file. Its length always fits an unsigned 32-bit count.
using SchemaImage = std::vector<std::uint8_t>;

// Byte offset of a name from the namespace base -> the name first recorded at that offset.
using NameOffsetIndex = std::map<std::uint32_t, Utf16String>;

// A two-value API set waiting for the host of the API set whose name offset it refers to.
struct DeferredEntry {
  Utf16String name;
  std::uint32_t refNameOffset = 0;
};

using DeferredQueue = std::deque<DeferredEntry>;

}  // namespace apiset
