#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace apiset {

// UTF-16 code units as they stand in the schema. char16_t is unsigned, so std::u16string's
// ordering compares code units as unsigned 16-bit numbers, the shorter prefix first.
using Utf16String = std::u16string;

// API set name -> host module name, in code-unit order of the names: the loaded table.
using ApiSetMap = std::map<Utf16String, Utf16String>;

// The whole schema file. Its length always fits an unsigned 32-bit count.
using SchemaImage = std::vector<std::uint8_t>;

// A string of the schema left where it lies: units UTF-16LE code units from a byte position of
// the image. Names may overlap one another, so a small image can hold many long ones; loading
// keeps them in place and copies only the table that it returns.
struct SchemaString {
  std::uint32_t position = 0;
  std::uint32_t units = 0;
};

// Names equal code unit for code unit share one id; ids are dense from 0.
using NameId = std::uint32_t;

// One distinct API set name: where it first occurs, and its host once it has one. A name keeps
// the first host it receives.
struct ApiSetName {
  SchemaString name;
  std::optional<SchemaString> host;
};

// NameId -> that name and its host: the table while it is being loaded.
using NameTable = std::vector<ApiSetName>;

// Byte offset of a name from the namespace base -> the name first recorded at that offset.
using NameOffsetIndex = std::map<std::uint32_t, NameId>;

// A two-value API set waiting for the host of the API set whose name offset it refers to.
struct DeferredEntry {
  NameId name = 0;
  std::uint32_t refNameOffset = 0;
};

using DeferredQueue = std::deque<DeferredEntry>;

}  // namespace apiset
