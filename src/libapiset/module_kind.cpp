/*
 * Finds the first test that a file fails on the way to being a schema module, and words that
 * result for a message. The tests go inwards: leading signature, PE header offset, PE signature,
 * section. The header offset is kept in the result so that the text can say where the signature
 * was looked for.
 */
#include "apiset/module_kind.h"

#include <limits>
#include <optional>
#include <string_view>

#include "libapiset/apiset_types.h"
#include "libapiset/image_reader.h"
#include "libapiset/schema_layout.h"
#include "libapiset/section_lookup.h"

namespace apiset {

ModuleKindFound moduleKind(const std::uint8_t* data, std::size_t size) {
  const ImageBytes image(data, size);
  const ByteView file(image);
  if (!file.startsWith("MZ")) return {ModuleKind::kNoMzSignature};
  const std::optional<std::uint32_t> peHeader = file.readU32(layout::pe::kLfanewOffset);
  if (!peHeader) return {ModuleKind::kNoPeHeaderOffset};
  const std::optional<ByteView> signature = file.slice(*peHeader, 4);
  // The length is given because a string_view made from the literal alone would end before its
  // first zero byte.
  if (!signature || !signature->startsWith(std::string_view("PE\0\0", 4))) {
    return {ModuleKind::kNoPeSignature, *peHeader};
  }
  // The same limit and search as decoding's, so that this says "no .apiset section" exactly
  // when decoding fails with "section missing".
  if (size <= std::numeric_limits<std::uint32_t>::max()) {
    const Expected<std::uint32_t> section = findSection(image, ".apiset");
    // Only a missing section is told apart here: after any other failure of the search, or with a
    // file too large to search, the result is kWindowsModule.
    if (section.status().reason == Reason::kSectionMissing) {
      return {ModuleKind::kNoApisetSection, *peHeader};
    }
  }
  return {ModuleKind::kWindowsModule, *peHeader};
}

std::string moduleKindText(const ModuleKindFound& found) {
  switch (found.kind) {
    case ModuleKind::kNoMzSignature:
      return "not a Windows module (no MZ signature at byte 0)";
    case ModuleKind::kNoPeHeaderOffset:
      return "not a Windows module (no PE header offset at byte 60)";
    case ModuleKind::kNoPeSignature:
      return "not a Windows module (no PE signature at byte " + std::to_string(found.peHeader) +
             ")";
    case ModuleKind::kNoApisetSection:
      return "not an API set schema module (no .apiset section)";
    case ModuleKind::kWindowsModule:
      break;
  }
  // Reached for kWindowsModule, which has nothing to explain.
  return {};
}

}  // namespace apiset
