// Modules that reuse their bytes: names overlapping each other and the entry table, and entries
// sharing one value array. A file of 64 KiB built this way holds thousands of names of
// thousands of code units each, which the fuzzers' worst cases are made of; these small ones
// pin what each such name decodes to.

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "load_sequence.h"
#include "schema_fixture.h"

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

// Test names say which case failed; the case itself is too large to print.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

void setEntry(BuiltImage& b, std::size_t i, std::uint32_t offset, std::uint32_t value) {
  putU32(b.bytes, b.layout.entries.at(i) + offset, value);
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, DecodesEveryNameFromTheBytesItPointsAt) {
  BuiltImage built = fixture::buildImage(GetParam().apiSets);
  GetParam().patch(built);
  ApiSetMap map;
  ASSERT_TRUE(decodeSchemaImage(built.bytes, map));
  EXPECT_EQ(map, GetParam().expected(built));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInput,
    ::testing::Values(HostileCase{"NamesOverlappingEachOther",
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
                                    const Utf16String overEntry0 = {
                                        static_cast<char16_t>(offset & 0xFFFF),
                                        static_cast<char16_t>(offset >> 16)};
                                    return ApiSetMap{{u"api-a", u"a.dll"}, {overEntry0, u"b.dll"}};
                                  }},
                      HostileCase{"AliasesSharingOneValueArray",
                                  {alias(u"api-first", 3), alias(u"api-second", 2),
                                   single(u"api-other", u"other.dll"),
                                   single(u"api-target", u"target.dll")},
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
                                  }}));

}  // namespace
}  // namespace apiset
