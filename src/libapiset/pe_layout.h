#pragma once

#include <cstdint>

#include "libapiset/schema_layout.h"

// The PE fields that reading a binary's imports needs beyond those of finding a section
// (Microsoft's PE format documentation), as offsets in their structures.
namespace apiset::layout::pe {
constexpr std::uint16_t kDosMagic = 0x5A4D;          // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550;   // "PE\0\0"
constexpr std::uint32_t kOptionalHeaderOffset = 24;  // from the PE signature
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
// In the optional header.
constexpr std::uint32_t kImageBase32Offset = 28;
constexpr std::uint32_t kImageBase64Offset = 24;
constexpr std::uint32_t kSizeOfHeadersOffset = 60;
constexpr std::uint32_t kDirectoryCount32Offset = 92;  // NumberOfRvaAndSizes; entries follow
constexpr std::uint32_t kDirectoryCount64Offset = 108;
constexpr std::uint32_t kDirectoryEntrySize = 8;  // RVA and size
constexpr std::uint32_t kDirectoryCount = 16;
constexpr std::uint32_t kExportDirectory = 0;
constexpr std::uint32_t kImportDirectory = 1;
constexpr std::uint32_t kDelayImportDirectory = 13;
// In a section header.
constexpr std::uint32_t kVirtualSizeOffset = 8;
constexpr std::uint32_t kVirtualAddressOffset = 12;
// An import descriptor, a delay-load descriptor, the export directory.
constexpr std::uint32_t kImportDescriptorSize = 20;
constexpr std::uint32_t kImportNameOffset = 12;
constexpr std::uint32_t kDelayDescriptorSize = 32;
constexpr std::uint32_t kDelayAttributesOffset = 0;
constexpr std::uint32_t kDelayNameOffset = 4;
constexpr std::uint32_t kDelayRvaBased = 1;  // attribute bit: the fields are RVAs
constexpr std::uint32_t kExportDirectorySize = 40;
constexpr std::uint32_t kExportNameOffset = 12;
constexpr std::uint32_t kFunctionCountOffset = 20;
constexpr std::uint32_t kFunctionsOffset = 28;
}  // namespace apiset::layout::pe
