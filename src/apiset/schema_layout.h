#pragma once

// Positions and sizes of the fields that the program reads, shared by the decoders and the
// fixture writer. Offsets are in bytes from the start of the structure named.

#include <cstdint>

namespace apiset::layout {

// PE/COFF image as it lies on disk.
namespace pe {
constexpr std::uint32_t kLfanew = 60;                // in the DOS header
constexpr std::uint32_t kNumberOfSections = 6;       // from the PE signature
constexpr std::uint32_t kSizeOfOptionalHeader = 20;  // from the PE signature
constexpr std::uint32_t kSectionTable = 24;          // signature and COFF file header
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSizeOfRawData = 16;  // in a section header
constexpr std::uint32_t kPointerToRawData = 20;
}  // namespace pe

// The namespace of Windows 7 and 8: a count, 12-byte entries behind an 8-byte header, and value
// arrays of a count and 16-byte value entries. An alias, an API set with two values, takes the host
// of the API set whose name offset its value entry 0 gives.
namespace win7 {
constexpr std::uint32_t kEntryCount = 4;  // in the header
constexpr std::uint32_t kHeaderSize = 8;
constexpr std::uint32_t kNameOffset = 0;  // in an entry
constexpr std::uint32_t kNameLength = 4;
constexpr std::uint32_t kValuesOffset = 8;
constexpr std::uint32_t kEntrySize = 12;
constexpr std::uint32_t kValueCount = 0;  // in a value array
constexpr std::uint32_t kValueEntries = 4;
constexpr std::uint32_t kRefNameOffset = 0;  // in a value entry
constexpr std::uint32_t kRefNameLength = 4;
constexpr std::uint32_t kHostOffset = 8;
constexpr std::uint32_t kHostLength = 12;
constexpr std::uint32_t kValueEntrySize = 16;
// The value count and value entry 0, which every entry's value array must hold.
constexpr std::uint32_t kValueArrayHeadSize = kValueEntries + kValueEntrySize;
}  // namespace win7

// The namespace of Windows 10 and 11, version 6: a 28-byte header, 24-byte entries at an offset
// that the header gives, and value arrays of 20-byte value entries, the first of which names the
// default host. A hash table for lookups by name follows; the program does not use it.
namespace win10 {
constexpr std::uint32_t kVersion = 6;
constexpr std::uint32_t kVersionField = 0;  // in the header
constexpr std::uint32_t kSize = 4;
constexpr std::uint32_t kFlags = 8;
constexpr std::uint32_t kCount = 12;
constexpr std::uint32_t kEntryOffset = 16;
constexpr std::uint32_t kHashOffset = 20;
constexpr std::uint32_t kHashFactor = 24;
constexpr std::uint32_t kHeaderSize = 28;
constexpr std::uint32_t kEntryFlags = 0;  // in an entry
constexpr std::uint32_t kNameOffset = 4;
constexpr std::uint32_t kNameLength = 8;
constexpr std::uint32_t kHashedLength = 12;
constexpr std::uint32_t kValueOffset = 16;
constexpr std::uint32_t kValueCount = 20;
constexpr std::uint32_t kEntrySize = 24;
constexpr std::uint32_t kValueFlags = 0;  // in a value entry
constexpr std::uint32_t kImporterOffset = 4;
constexpr std::uint32_t kImporterLength = 8;
constexpr std::uint32_t kHostOffset = 12;
constexpr std::uint32_t kHostLength = 16;
constexpr std::uint32_t kValueEntrySize = 20;
constexpr std::uint32_t kHashEntrySize = 8;  // name hash, entry index
}  // namespace win10

}  // namespace apiset::layout
