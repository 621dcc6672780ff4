#include "namespace_decoder.h"

#include <utility>

#include "image_reader.h"

namespace apiset {

namespace {
constexpr std::uint64_t kSizeOfRawData = 16;     // in the section header
constexpr std::uint64_t kPointerToRawData = 20;  // in the section header
constexpr std::uint32_t kNamespaceHeaderSize = 8;
constexpr std::uint32_t kEntrySize = 12;
constexpr std::uint32_t kValueArrayHeadSize = 20;  // valueCount and value entry 0
}  // namespace

bool decodeNamespace(const SchemaImage& image, std::uint32_t sectionHeader, ApiSetMap& map,
                     NameOffsetIndex& index, DeferredQueue& queue) {
  std::uint32_t size = 0;
  std::uint32_t pointer = 0;
  if (!readU32(image, std::uint64_t{sectionHeader} + kSizeOfRawData, size) ||
      !readU32(image, std::uint64_t{sectionHeader} + kPointerToRawData, pointer)) {
    return false;
  }
  const std::uint64_t imageLength = image.size();
  if (pointer > imageLength) return false;
  if (size > imageLength - pointer) return false;
  if (size < kNamespaceHeaderSize) return false;

  // From here on every name, value array head and host is tested against size, and the raw data
  // lies within the image, so only the entries themselves need the image test.
  const std::uint64_t base = pointer;
  std::uint32_t entryCount = 0;
  readU32(image, base + 4, entryCount);
  // The product wraps modulo 2^32 as the format's readers compute it; the image test on each
  // entry below keeps a wrapped count from reading outside the image.
  if (static_cast<std::uint32_t>(entryCount * kEntrySize) > size) return false;

  for (std::uint32_t i = 0; i < entryCount; ++i) {
    const std::uint64_t entry = base + kNamespaceHeaderSize + std::uint64_t{kEntrySize} * i;
    if (!inImage(image, entry, kEntrySize)) return false;
    std::uint32_t nameOffset = 0;
    std::uint32_t nameLength = 0;
    std::uint32_t valuesOffset = 0;
    readU32(image, entry, nameOffset);
    readU32(image, entry + 4, nameLength);
    readU32(image, entry + 8, valuesOffset);

    if (nameOffset > size) return false;
    if (nameLength > size - nameOffset) return false;
    if (valuesOffset > size) return false;
    if (size - valuesOffset < kValueArrayHeadSize) return false;
    Utf16String name;
    readUtf16(image, base + nameOffset, nameLength, name);

    const std::uint64_t values = base + valuesOffset;
    std::uint32_t valueCount = 0;
    std::uint32_t refNameOffset = 0;
    std::uint32_t hostOffset = 0;
    std::uint32_t hostLength = 0;
    readU32(image, values, valueCount);
    readU32(image, values + 4, refNameOffset);
    readU32(image, values + 12, hostOffset);
    readU32(image, values + 16, hostLength);
    if (hostOffset > size) return false;
    if (hostLength > size - hostOffset) return false;

    index.try_emplace(nameOffset, name);
    if (valueCount == 1) {
      // A name that already has a host keeps it, so its host is read only when it is new.
      const auto [slot, inserted] = map.try_emplace(std::move(name));
      if (inserted) readUtf16(image, base + hostOffset, hostLength, slot->second);
    } else if (valueCount == 2) {
      queue.push_back(DeferredEntry{std::move(name), refNameOffset});
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace apiset
