/*
 * Builds small module images in memory, some whole and some damaged at one chosen place, and
 * checks how moduleKind classifies each. Every case gives a function that makes the bytes, plus
 * the kind, PE header offset and message expected for them. The one parameterized test compares
 * all three, then decodes the same bytes with readCompactTable to see that both agree on whether
 * the section is missing. The cases run in the order of the checks they meet: MZ signature, header
 * offset, PE signature, section.
 */
#include "apiset/module_kind.h"

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "apiset/little_endian.h"
#include "apiset/schema.h"
#include "case_names.h"
#include "schema_fixture.h"

namespace apiset {
namespace {

using fixture::putU32;

struct KindCase {
  const char* name;
  std::function<SchemaImage()> bytes;
  ModuleKind kind;
  std::optional<std::uint32_t> peHeader;  // none: the built image's own, read at byte 60
  // Compared whole with moduleKindText; empty for kWindowsModule, which has nothing to report.
  const char* text;
};

SchemaImage soundImage() {
  return fixture::buildImage({fixture::single(u"api-a", u"a.dll")}).bytes;
}

// MZ, then zeros up to size, with the PE header's offset at byte 60.
SchemaImage mzWithOffset(std::size_t size, std::uint32_t peHeader) {
  // size must be at least 64, because the offset fills bytes 60 to 63.
  SchemaImage image(size, 0);
  image[0] = 'M';
  image[1] = 'Z';
  putU32(image, 60, peHeader);
  return image;
}

// Puts pe exactly where the header offset points and ends the image with it: the cut to 0x40 bytes
// drops only zeros, so three bytes of pe give an image of 67. Callers pass the string's length
// explicitly, since a literal such as "PE\0" would otherwise stop at its zero byte.
SchemaImage withPeBytes(std::string pe) {
  SchemaImage image = mzWithOffset(0x80, 0x40);
  image.resize(0x40);
  image.insert(image.end(), pe.begin(), pe.end());
  return image;
}

class ModuleKinds : public ::testing::TestWithParam<KindCase> {};

// The signatures are the headers' alone, which decoding does not test (bytes with "mz" decode);
// past them, "no .apiset section" is said exactly when decoding misses the section.
TEST_P(ModuleKinds, NamesWhatTheBytesPlainlyAre) {
  const SchemaImage image = GetParam().bytes();
  const ModuleKindFound found = moduleKind(image.data(), image.size());
  EXPECT_EQ(found.kind, GetParam().kind);
  const std::optional<std::uint32_t> peHeader = GetParam().peHeader;
  // A case without an expected offset must build at least 64 bytes, as this reads four of them at
  // byte 60.
  EXPECT_EQ(found.peHeader, peHeader ? *peHeader : loadU32(image.data() + 60));
  EXPECT_EQ(moduleKindText(found), GetParam().text);
  const auto table = readCompactTable(image.data(), image.size());
  // True only for this one reason; a successful decoding or any other failure counts as not
  // missed.
  const bool missed = !table && table.status().reason == Reason::kSectionMissing;
  if (found.kind == ModuleKind::kNoApisetSection || found.kind == ModuleKind::kWindowsModule) {
    EXPECT_EQ(found.kind == ModuleKind::kNoApisetSection, missed);
  }
}

const char* const kNoMz = "not a Windows module (no MZ signature at byte 0)";
const char* const kNoOffset = "not a Windows module (no PE header offset at byte 60)";

// Kinds settled before the offset can be read expect a peHeader of 0. The largest offset guards
// the bounds arithmetic: 0xFFFFFFFF + 4 wraps to 3 in 32 bits, which would look as if it lay
// inside the 0x200 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleKinds,
    ::testing::Values(
        KindCase{"Empty", [] { return SchemaImage{}; }, ModuleKind::kNoMzSignature, 0, kNoMz},
        KindCase{"OneByte", [] { return SchemaImage{'M'}; }, ModuleKind::kNoMzSignature, 0, kNoMz},
        KindCase{"LowerCaseMz",
                 [] {
                   SchemaImage image = soundImage();
                   image[0] = 'm';
                   image[1] = 'z';
                   return image;
                 },
                 ModuleKind::kNoMzSignature, 0, kNoMz},
        KindCase{"MzAlone",
                 [] {
                   return SchemaImage{'M', 'Z'};
                 },
                 ModuleKind::kNoPeHeaderOffset, 0, kNoOffset},
        KindCase{"OneByteShortOfTheOffset",
                 [] {
                   // Leaves 63 bytes, so the offset field has three of its four.
                   SchemaImage image = mzWithOffset(64, 0x40);
                   image.pop_back();
                   return image;
                 },
                 ModuleKind::kNoPeHeaderOffset, 0, kNoOffset},
        KindCase{"OffsetAtTheEnd", [] { return mzWithOffset(64, 64); }, ModuleKind::kNoPeSignature,
                 64, "not a Windows module (no PE signature at byte 64)"},
        KindCase{"OffsetOfTheLargest", [] { return mzWithOffset(0x200, 0xFFFFFFFF); },
                 ModuleKind::kNoPeSignature, 0xFFFFFFFF,
                 "not a Windows module (no PE signature at byte 4294967295)"},
        KindCase{"SignatureCutShort", [] { return withPeBytes(std::string("PE\0", 3)); },
                 ModuleKind::kNoPeSignature, 0x40,
                 "not a Windows module (no PE signature at byte 64)"},
        KindCase{"SignatureWithALastByte", [] { return withPeBytes(std::string("PE\0\1", 4)); },
                 ModuleKind::kNoPeSignature, 0x40,
                 "not a Windows module (no PE signature at byte 64)"},
        KindCase{"ZerosAfterTheOffset", [] { return mzWithOffset(0x200, 0x80); },
                 ModuleKind::kNoPeSignature, 0x80,
                 "not a Windows module (no PE signature at byte 128)"},
        KindCase{"NoApisetSection",
                 [] {
                   fixture::BuiltImage built =
                       fixture::buildImage({fixture::single(u"api-a", u"a.dll")});
                   // Changes the second byte of the section's name and leaves the headers whole,
                   // so only the search by name can fail.
                   built.bytes[built.layout.sectionHeader + 1] = 'r';  // ".rpiset"
                   return built.bytes;
                 },
                 ModuleKind::kNoApisetSection, std::nullopt,
                 "not an API set schema module (no .apiset section)"},
        // Failures past the section search: the bytes are a Windows module with the section.
        KindCase{"Sound", soundImage, ModuleKind::kWindowsModule, std::nullopt, ""},
        KindCase{"RawDataCutShort",
                 [] {
                   SchemaImage image = soundImage();
                   // The cut is at the end of the file, behind the headers and the section table,
                   // so the section is still found.
                   image.resize(image.size() - 4);
                   return image;
                 },
                 ModuleKind::kWindowsModule, std::nullopt, ""},
        // A section table cut short fails before "section missing", which this cannot say.
        KindCase{"SectionTableCutShort",
                 [] {
                   fixture::BuiltImage built =
                       fixture::buildImage({fixture::single(u"api-a", u"a.dll")});
                   // Keeps the PE header but only four bytes of the first section header.
                   built.bytes.resize(built.layout.sectionHeader + 4);
                   return built.bytes;
                 },
                 ModuleKind::kWindowsModule, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apiset
