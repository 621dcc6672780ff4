// Modules that reuse their bytes: names overlapping each other and the entry table, and entries
// sharing one value array. A file of 64 KiB built this way holds thousands of names of
// thousands of code units each, which the fuzzers' worst cases are made of; these small ones
// pin what each such name decodes to.

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libapiset/schema_decoder.h"
#include "app/byte_report_stream.h"
#include "app/program.h"
#include "case_names.h"
#include "schema_fixture.h"
#include "test_support.h"

namespace apiset {
namespace {

using fixture::alias;
using fixture::BuiltImage;
using fixture::putU32;
using fixture::single;
namespace field = fixture::field;

struct HostileCase {
  const char* name;
  std::vector<fixture::ApiSetSpec> apiSets;
  std::function<void(BuiltImage&)> patch;
  std::function<ApiSetMap(const BuiltImage&)> expected;  // the map of a successful decoding
};

using test::operator<<;

// units code units alternating between first and second.
Utf16String alternating(char16_t first, char16_t second, std::size_t units) {
  Utf16String text;
  for (std::size_t k = 0; k < units; ++k) text += k % 2 == 0 ? first : second;
  return text;
}

// Lets entry i's name be the units code units that begin byteShift bytes into entry 0's name.
void nameWithinFirst(BuiltImage& b, std::size_t i, std::uint32_t byteShift, std::uint32_t units) {
  setEntry(b, i, field::kNameOffset, b.layout.nameOffsets[0] + byteShift);
  setEntry(b, i, field::kNameLength, 2 * units);
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, DecodesEveryNameFromTheBytesItPointsAt) {
  BuiltImage built = fixture::buildImage(GetParam().apiSets);
  GetParam().patch(built);
  ApiSetMap map;
  ASSERT_TRUE(test::decodeToMap(built.bytes, map));
  EXPECT_EQ(map, GetParam().expected(built));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInput,
    ::testing::Values(
        HostileCase{"NamesOverlappingEachOther",
                    {single(u"api-abcdef", u"zero.dll"), single(u"x", u"one.dll"),
                     single(u"y", u"two.dll")},
                    [](BuiltImage& b) {
                      // Entry 1 starts one code unit into name 0, entry 2 takes "abc"
                      // from it.
                      setEntry(b, 1, field::kNameOffset, b.layout.nameOffsets[0] + 2);
                      setEntry(b, 1, field::kNameLength, 18);
                      setEntry(b, 2, field::kNameOffset, b.layout.nameOffsets[0] + 8);
                      setEntry(b, 2, field::kNameLength, 6);
                    },
                    [](const BuiltImage&) {
                      return ApiSetMap{{u"api-abcdef", u"zero.dll"},
                                       {u"pi-abcdef", u"one.dll"},
                                       {u"abc", u"two.dll"}};
                    }},
        HostileCase{"NameLyingOverTheEntryTable",
                    {single(u"api-a", u"a.dll"), single(u"api-b", u"b.dll")},
                    [](BuiltImage& b) {
                      // Entry 1's name is the two code units of entry 0's name offset
                      // field.
                      setEntry(b, 1, field::kNameOffset, 8);
                      setEntry(b, 1, field::kNameLength, 4);
                    },
                    [](const BuiltImage& b) {
                      const std::uint32_t offset = b.layout.nameOffsets[0];
                      const Utf16String overEntry0 = {static_cast<char16_t>(offset & 0xFFFF),
                                                      static_cast<char16_t>(offset >> 16)};
                      return ApiSetMap{{u"api-a", u"a.dll"}, {overEntry0, u"b.dll"}};
                    }},
        HostileCase{"AliasesSharingOneValueArray",
                    {alias(u"api-first", 3), alias(u"api-second", 2),
                     single(u"api-other", u"other.dll"), single(u"api-target", u"target.dll")},
                    [](BuiltImage& b) {
                      // Entry 1 reads entry 0's value array, so both refer to
                      // api-target.
                      setEntry(b, 1, field::kValuesOffset,
                               b.layout.valueArrays[0] - b.layout.rawData);
                    },
                    [](const BuiltImage&) {
                      return ApiSetMap{{u"api-first", u"target.dll"},
                                       {u"api-second", u"target.dll"},
                                       {u"api-other", u"other.dll"},
                                       {u"api-target", u"target.dll"}};
                    }},
        // Long names, compared through ranks of the text under them: windows of
        // one periodic name repeat at its period, and windows at odd byte
        // positions read other code units.
        HostileCase{"LongNamesRepeatingAtThePeriodOfTheirText",
                    {single(alternating(u'a', u'b', 200), u"h0.dll"), single(u"x1", u"h1.dll"),
                     single(u"x2", u"h2.dll"), single(u"x3", u"h3.dll"), single(u"x4", u"h4.dll"),
                     alias(u"x5", 2)},
                    [](BuiltImage& b) {
                      nameWithinFirst(b, 1, 2, 160);  // "ba..."
                      nameWithinFirst(b, 2, 4, 160);  // "ab...", shorter than 0's
                      nameWithinFirst(b, 3, 6, 160);  // entry 1's name again
                      nameWithinFirst(b, 4, 1, 160);  // U+6200 U+6100 ...
                      nameWithinFirst(b, 5, 5, 160);  // entry 4's name again
                      putU32(b.bytes, b.layout.valueArrays[5] + field::kRefNameOffset,
                             b.layout.nameOffsets[0] + 4);
                    },
                    [](const BuiltImage&) {
                      return ApiSetMap{{alternating(u'a', u'b', 200), u"h0.dll"},
                                       {alternating(u'b', u'a', 160), u"h1.dll"},
                                       {alternating(u'a', u'b', 160), u"h2.dll"},
                                       {alternating(u'\u6200', u'\u6100', 160), u"h4.dll"}};
                    }}));

// After two plain API sets, 20,000 distinct names of 20,000 code units each, all on one text of
// 40,000 units and all beginning with U+0100, which cannot be written: the report gives the two
// plain lines and stops in front of the third, status 3. Copying the names out to order them
// would take 400 million code units; ordering them in place costs the text.
TEST(HostileInputReport, LongNamesThatCannotBeWrittenEndTheRunAtOnce) {
  constexpr std::uint32_t kCount = 20000;
  constexpr std::uint32_t kUnits = 20000;
  std::vector<fixture::ApiSetSpec> apiSets = {single(u"api-b", u"b.dll"),
                                              single(u"api-a", u"a.dll")};
  apiSets.resize(2 + kCount, single(u"", u"long.dll"));
  fixture::ImageSpec plan;
  plan.apiSets = apiSets;
  plan.trailingBytes = 4 * kUnits;
  BuiltImage built = fixture::buildImage(plan);
  const std::uint32_t text = built.layout.rawSize;  // from the namespace base
  for (std::uint32_t k = 0; k < 2 * kUnits; ++k) {
    fixture::putU16(built.bytes, built.layout.rawData + text + 2 * k, k < kUnits ? 0x0100 : u'a');
  }
  putU32(built.bytes, built.layout.sectionHeader + field::kSizeOfRawData, text + 4 * kUnits);
  for (std::uint32_t i = 0; i < kCount; ++i) {
    setEntry(built, 2 + i, field::kNameOffset, text + 2 * i);
    setEntry(built, 2 + i, field::kNameLength, 2 * kUnits);
  }

  test::TempDirectory root;
  test::writeFile(root.path() / "System32" / "apisetschema.dll", built.bytes);
  test::CountingQueries queries(test::u16(root.path() / "System32"), test::u16(root.path()));
  std::FILE* file = std::tmpfile();
  ByteReportStream out(fileno(file));
  std::ostringstream errors;
  EXPECT_EQ(runProgram(queries, out, errors), kExitReportIncomplete);
  std::string bytes;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
  std::fclose(file);
  EXPECT_EQ(bytes, "api-a => a.dll\r\napi-b => b.dll\r\n");
  EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace apiset
