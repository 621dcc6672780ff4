#pragma once

#include <cstdint>
#include <vector>

#include "apiset/layout.h"
#include "libapiset/apiset_types.h"
#include "libapiset/image_reader.h"
#include "libapiset/work_memory.h"

namespace apiset {

// A value entry's strings, left in the image.
struct ValueSpan {
  TextSpan importer;
  TextSpan host;
};

// How an entry of the layout of Windows 7 and 8 gives its host.
enum class Win7Form : std::uint8_t {
  kHost,              // one value: its host serves every importer
  kImporterSpecific,  // two values: the default host, and the host for one importing module
  kAlias,             // two values whose first refers to another API set, whose host it takes
};

// An entry of the layout of Windows 7 and 8, as read, in 16 bytes for a million of them. Aliases
// refer to an entry by its name's offset, which is where its name lies less the raw data's
// position.
struct Win7Entry {
  TextSpan host;  // of value entry 0; not a host for an alias
  // An alias: its place in Namespace::win7Aliases. Importer-specific: the place of its second
  // value in Namespace::win7Importers.
  std::uint32_t detail = 0;
  Win7Form form = Win7Form::kHost;
};

// An alias of the layout of Windows 7 and 8: an entry that takes the host of the API set whose
// name offset it refers to. targetField is the image position of that offset, to say where
// resolution failed.
struct Alias {
  std::uint32_t entry = 0;  // in table order; its name is the name of that entry
  std::uint32_t targetOffset = 0;
  std::uint32_t targetField = 0;
};

// The aliases in table order.
using Aliases = WorkVector<Alias>;

// An entry of the layout of Windows 10 and 11, as read.
struct Win10Entry {
  TextSpan host;  // of value entry 0; empty when the entry has no values
  std::uint32_t flags = 0;
  std::uint32_t hashedLength = 0;  // bytes of the name that lookups hash and compare
  std::uint32_t valuesOffset = 0;  // of the value array, from the namespace base
  std::uint32_t valueCount = 0;
};

// What a namespace is decoded for: the whole schema, or the table's names and hosts alone, for
// which the entries' fields are freed as soon as their hosts are taken, so that telling names
// apart and resolving aliases work beside the names and their hosts alone.
enum class Decode : std::uint8_t { kSchema, kTable };

// A namespace read once, in one layout: every entry's fields that passed their tests, in table
// order. The table, the schema and lookups are made from it without reading the entries again.
struct Namespace {
  Namespace() = default;
  // Its lists from memory (null: operator new), a decoding call's work memory.
  explicit Namespace(WorkMemory* memory)
      : names(WorkAllocator<TextSpan>(memory)),
        win7(WorkAllocator<Win7Entry>(memory)),
        win7Importers(WorkAllocator<ValueSpan>(memory)),
        win7Aliases(WorkAllocator<Alias>(memory)),
        win10(WorkAllocator<Win10Entry>(memory)) {}

  Layout layout = Layout::kWindows7;
  std::uint32_t version = 0;   // the namespace's first field
  ByteView rawData;            // the section's raw data, the base of every offset
  WorkVector<TextSpan> names;  // entry i's name, apart, as telling names apart takes them alone
  WorkVector<Win7Entry> win7;  // Windows 7 and 8: entry i
  WorkVector<ValueSpan> win7Importers;  // the second values of importer-specific entries
  Aliases win7Aliases;                  // the aliases
  WorkVector<Win10Entry> win10;         // Windows 10 and 11: entry i
  std::uint32_t entryOffset = 0;        // Windows 10 and 11: the entry table's offset
  std::uint32_t hashOffset = 0;         // the hash table's offset
  std::uint32_t hashFactor = 0;         // and the factor of its hash
};

}  // namespace apiset
