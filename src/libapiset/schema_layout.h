#pragma once

// Positions and sizes of the fields of both layouts, shared by the readers and the fixture writer,
// which writes fields that the program never reads. k<Field>Offset is the byte position of a field
// from the start of the structure named above it; k<Thing>Size is a structure's size in bytes.

#include <cstdint>

namespace apiset::layout {

// PE/COFF image as it lies on disk.
namespace pe {
constexpr std::uint32_t kLfanewOffset = 60;                // in the DOS header
constexpr std::uint32_t kNumberOfSectionsOffset = 6;       // from the PE signature
constexpr std::uint32_t kSizeOfOptionalHeaderOffset = 20;  // from the PE signature
constexpr std::uint32_t kSectionTableOffset = 24;          // behind signature and file header
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSizeOfRawDataOffset = 16;  // in a section header
constexpr std::uint32_t kPointerToRawDataOffset = 20;
}  // namespace pe

// The namespace of Windows 7 and 8: a count, 12-byte entries behind an 8-byte header, and value
// arrays of a count and 16-byte value entries. A value entry names an importer (the "ref name"
// fields) and a host. Of an API set with two values, an alias takes the host of the API set whose
// name offset its value entry 0 gives; an importer-specific one has a default host and one for an
// importer.
namespace win7 {
constexpr std::uint32_t kEntryCountOffset = 4;
constexpr std::uint32_t kHeaderSize = 8;
constexpr std::uint32_t kNameOffsetOffset = 0;  // in an entry
constexpr std::uint32_t kNameLengthOffset = 4;
constexpr std::uint32_t kValuesOffsetOffset = 8;
constexpr std::uint32_t kEntrySize = 12;
constexpr std::uint32_t kValueCountOffset = 0;  // in a value array
constexpr std::uint32_t kValueEntriesOffset = 4;
constexpr std::uint32_t kRefNameOffsetOffset = 0;  // in a value entry
constexpr std::uint32_t kRefNameLengthOffset = 4;
constexpr std::uint32_t kHostOffsetOffset = 8;
constexpr std::uint32_t kHostLengthOffset = 12;
constexpr std::uint32_t kValueEntrySize = 16;
// The value count and value entry 0, which every entry's value array must hold.
constexpr std::uint32_t kValueArrayHeadSize = kValueEntriesOffset + kValueEntrySize;
}  // namespace win7

// The namespace of Windows 10 and 11, version 6: a 28-byte header, 24-byte entries at an offset
// that the header gives, and value arrays of 20-byte value entries, the first of which names the
// default host. A hash table for lookups by name follows.
namespace win10 {
constexpr std::uint32_t kVersion = 6;
constexpr std::uint32_t kVersionOffset = 0;  // in the header
constexpr std::uint32_t kSizeOffset = 4;
constexpr std::uint32_t kFlagsOffset = 8;
constexpr std::uint32_t kCountOffset = 12;
constexpr std::uint32_t kEntryOffsetOffset = 16;
constexpr std::uint32_t kHashOffsetOffset = 20;
constexpr std::uint32_t kHashFactorOffset = 24;
constexpr std::uint32_t kHeaderSize = 28;
constexpr std::uint32_t kEntryFlagsOffset = 0;  // in an entry
constexpr std::uint32_t kNameOffsetOffset = 4;
constexpr std::uint32_t kNameLengthOffset = 8;
constexpr std::uint32_t kHashedLengthOffset = 12;
constexpr std::uint32_t kValuesOffsetOffset = 16;
constexpr std::uint32_t kValueCountOffset = 20;
constexpr std::uint32_t kEntrySize = 24;
constexpr std::uint32_t kValueFlagsOffset = 0;  // in a value entry
constexpr std::uint32_t kImporterOffsetOffset = 4;
constexpr std::uint32_t kImporterLengthOffset = 8;
constexpr std::uint32_t kHostOffsetOffset = 12;
constexpr std::uint32_t kHostLengthOffset = 16;
constexpr std::uint32_t kValueEntrySize = 20;
constexpr std::uint32_t kHashEntrySize = 8;  // name hash, entry index
}  // namespace win10

}  // namespace apiset::layout
