#include "libapiset/section_lookup.h"

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "case_names.h"
#include "schema_fixture.h"

namespace apiset {
namespace {

using fixture::BuiltImage;
using fixture::ImageSpec;
using fixture::putU16;
using fixture::putU32;

struct LookupCase {
  const char* name;
  std::function<void(ImageSpec&)> shape;
  std::function<void(BuiltImage&)> patch;
  // The expected header position, or none.
  std::function<std::optional<std::uint32_t>(const BuiltImage&)> expected;
  Reason reason = Reason::kNone;  // when there is none
};

using test::operator<<;

// Combines only the low two bytes of the field, which is enough for offsets below 65536. The image
// must still hold bytes 60 and 61, so the cases that cut it shorter expect none, which reads
// nothing.
std::uint32_t lfanew(const BuiltImage& b) { return b.bytes[60] | (b.bytes[61] << 8); }
std::uint32_t sectionTable(const BuiltImage& b) {
  // The table follows the 4-byte signature, the 20-byte file header and the optional header, whose
  // 16-bit size is at offset 20. With lfanew 0x41 and size 3 it starts at 65 + 24 + 3 = 92.
  return lfanew(b) + 24 + (b.bytes[lfanew(b) + 20] | (b.bytes[lfanew(b) + 21] << 8));
}

const auto noShape = [](ImageSpec&) {};
const auto noPatch = [](BuiltImage&) {};
const auto atHeader = [](const BuiltImage& b) { return std::optional(b.layout.sectionHeader); };
const auto none = [](const BuiltImage&) { return std::optional<std::uint32_t>(); };

class SectionLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(SectionLookup, FindsTheFirstMatchingHeaderWithinTheImage) {
  ImageSpec plan;
  plan.apiSets = {fixture::single(u"api-a", u"a.dll")};
  GetParam().shape(plan);
  BuiltImage built = fixture::buildImage(plan);
  GetParam().patch(built);
  const Expected<std::uint32_t> found = findSection(built.bytes, ".apiset");
  const std::optional<std::uint32_t> expected = GetParam().expected(built);
  // Ends the test when only one side has a position, so neither optional value is dereferenced
  // empty below.
  ASSERT_EQ(found.ok(), expected.has_value());
  EXPECT_EQ(found.status().reason, GetParam().reason) << reasonName(found.status().reason);
  if (expected) {
    EXPECT_EQ(*found, *expected);
  }
}

// Limits are tried from both sides: 63 bytes lack the last byte of the field at 60, and seven
// bytes of the header suffice for a match where six do not. For 0xFFFFFFF0, adding 24 in 32 bits
// would wrap to 8, a position inside the image.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionLookup,
    ::testing::Values(
        LookupCase{"SoundImage", noShape, noPatch, atHeader},
        LookupCase{"FirstOfTwoMatchingNames",
                   [](ImageSpec& s) {
                     // The name .apisetz matches on its first seven bytes and comes before the
                     // built section, so the expected position is the second header, 40 bytes into
                     // the table.
                     s.sectionsBefore = {".text", ".apisetz"};
                   },
                   noPatch,
                   [](const BuiltImage& b) { return std::optional(sectionTable(b) + 40); }},
        LookupCase{"EighthByteIsNotCompared", [](ImageSpec& s) { s.sectionName = ".apisetx"; },
                   noPatch, atHeader},
        LookupCase{"SixCharactersDoNotMatch", [](ImageSpec& s) { s.sectionName = ".apise"; },
                   noPatch, none, Reason::kSectionMissing},
        LookupCase{"CapitalsDoNotMatch", [](ImageSpec& s) { s.sectionName = ".APISET"; }, noPatch,
                   none, Reason::kSectionMissing},
        LookupCase{"NoSections", noShape, [](BuiltImage& b) { putU16(b.bytes, lfanew(b) + 6, 0); },
                   none, Reason::kSectionMissing},
        LookupCase{"SignaturesAreNotChecked", noShape,
                   [](BuiltImage& b) {
                     // Clears the DOS mark, and the next line the PE signature; the lookup must
                     // still succeed from the offsets and counts alone.
                     putU16(b.bytes, 0, 0);
                     putU32(b.bytes, lfanew(b), 0);
                   },
                   atHeader},
        LookupCase{"BehindA64BitOptionalHeader", [](ImageSpec& s) { s.optionalHeaderSize = 240; },
                   noPatch, atHeader},
        LookupCase{"BehindAnOddOptionalHeaderSize",
                   [](ImageSpec& s) {
                     s.optionalHeaderSize = 3;
                     s.lfanew = 0x41;
                   },
                   noPatch, atHeader},
        LookupCase{"LastHeaderOfTheTable", [](ImageSpec& s) { s.sectionsAfter = {}; }, noPatch,
                   atHeader},
        LookupCase{"LastHeaderLeftOutOfTheCount", [](ImageSpec& s) { s.sectionsAfter = {}; },
                   [](BuiltImage& b) { putU16(b.bytes, lfanew(b) + 6, 2); }, none,
                   Reason::kSectionMissing},
        LookupCase{"ImageShorterThanLfanewField", noShape,
                   [](BuiltImage& b) { b.bytes.resize(63); }, none, Reason::kPeHeaderOutOfRange},
        LookupCase{"LfanewPastTheEnd", noShape,
                   [](BuiltImage& b) { putU32(b.bytes, 60, 0xFFFFFFF0); }, none,
                   Reason::kPeHeaderOutOfRange},
        LookupCase{"SectionTablePastTheEnd", noShape,
                   [](BuiltImage& b) { putU16(b.bytes, lfanew(b) + 20, 0xFFFF); }, none,
                   Reason::kSectionHeaderOutOfRange},
        LookupCase{"ImageEndsAfterTheComparedBytes", noShape,
                   [](BuiltImage& b) { b.bytes.resize(b.layout.sectionHeader + 7); }, atHeader},
        LookupCase{"ImageEndsInsideTheComparedBytes", noShape,
                   [](BuiltImage& b) { b.bytes.resize(b.layout.sectionHeader + 6); }, none,
                   Reason::kSectionHeaderOutOfRange},
        LookupCase{"EmptyImage", noShape, [](BuiltImage& b) { b.bytes.clear(); }, none,
                   Reason::kPeHeaderOutOfRange}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apiset
