#pragma once

#include <cstdint>
#include <vector>

#include "apiset/options.h"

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
  // An alias: its place in Win7Namespace::aliases. Importer-specific: the place of its second
  // value in Win7Namespace::importers.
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

// A namespace of the layout of Windows 7 and 8 read once: every entry's fields that passed their
// tests, in table order. It carries the decoding call's options, so that what is made of it takes
// its work arrays from their memory, as its lists do.
struct Win7Namespace {
  Win7Namespace() = default;
  explicit Win7Namespace(const DecodeOptions& given)
      : options(given),
        names(WorkAllocator<TextSpan>(given.memory)),
        entries(WorkAllocator<Win7Entry>(given.memory)),
        importers(WorkAllocator<ValueSpan>(given.memory)),
        aliases(WorkAllocator<Alias>(given.memory)) {}

  DecodeOptions options;
  ByteView rawData;                 // the section's raw data, the base of every offset
  WorkVector<TextSpan> names;       // entry i's name, apart, as telling names apart takes them
  WorkVector<Win7Entry> entries;    // entry i
  WorkVector<ValueSpan> importers;  // the second values of importer-specific entries
  Aliases aliases;                  // the aliases, in table order
};

// A namespace of the layout of Windows 10 and 11 read once; the later value entries and the hash
// table are read by those who need them.
struct Win10Namespace {
  Win10Namespace() = default;
  explicit Win10Namespace(const DecodeOptions& given)
      : options(given),
        names(WorkAllocator<TextSpan>(given.memory)),
        entries(WorkAllocator<Win10Entry>(given.memory)) {}

  DecodeOptions options;  // as Win7Namespace's
  ByteView rawData;
  WorkVector<TextSpan> names;
  WorkVector<Win10Entry> entries;
  std::uint32_t entryOffset = 0;  // the entry table's offset
  std::uint32_t hashOffset = 0;   // the hash table's offset
  std::uint32_t hashFactor = 0;   // and the factor of its hash
};

}  // namespace apiset
