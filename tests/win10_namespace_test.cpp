#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libapiset/schema_decoder.h"
#include "libapiset/schema_layout.h"
#include "case_names.h"
#include "schema_fixture.h"
#include "test_support.h"

namespace apiset {
namespace {

using fixture::BuiltWin10Image;
using fixture::putU32;
using fixture::win10;
using fixture::Win10ApiSetSpec;
using fixture::Win10ImageSpec;
namespace field = layout::win10;

// Names out of table order, one with a host for a particular importer, one without values.
const std::vector<Win10ApiSetSpec> kTable = {
    win10(u"api-ms-win-core-file-l1-1-0", u"kernelbase.dll"),
    {u"api-ms-win-core-com-l1-1-0", {{u"", u"combase.dll"}, {u"ole32.dll", u"ole32-com.dll"}}},
    {u"ext-ms-win-shell-l1-1-0", {}},
    win10(u"API-MS-Win-Core-File-L1-1-0", u"KernelBase.dll"),
};
// What kTable must decode to, in code-unit order, so capitals come first. The two spellings of the
// file name stay separate entries, the value without an importer supplies the host of the com
// name, and the name without values gets an empty host.
const ApiSetMap kTableMap = {
    {u"API-MS-Win-Core-File-L1-1-0", u"KernelBase.dll"},
    {u"api-ms-win-core-com-l1-1-0", u"combase.dll"},
    {u"api-ms-win-core-file-l1-1-0", u"kernelbase.dll"},
    {u"ext-ms-win-shell-l1-1-0", u""},
};

// kTableMap with one name's host changed, or one name changed and its host kept.
ApiSetMap withHost(const std::u16string& name, const std::u16string& host) {
  ApiSetMap map = kTableMap;
  // Using at instead of the index operator makes a misspelt name throw rather than quietly add an
  // entry to the expectation.
  map.at(name) = host;
  return map;
}
ApiSetMap renamed(const std::u16string& from, const std::u16string& to) {
  ApiSetMap map = kTableMap;
  // The host is copied, not referenced, because the erase below destroys the entry that holds it.
  const std::u16string host = map.at(from);
  map.erase(from);
  map.emplace(to, host);
  return map;
}

// S, the raw data's size.
std::uint32_t rawSize(const BuiltWin10Image& b) { return b.layout.rawSize; }

struct Win10Case {
  const char* name;
  // Edits the plan before the image is built, so that the builder lays out everything else to fit.
  std::function<void(Win10ImageSpec&)> shape;
  // Runs on the finished image, so it can make fields contradict one another or point outside the
  // data. Patches address entries by their index in kTable. Values are counted across all entries:
  // 0 is kernelbase.dll, 1 combase.dll, 2 ole32-com.dll and 3 KernelBase.dll.
  std::function<void(BuiltWin10Image&)> patch;
  std::optional<ApiSetMap> map;   // none: the image does not decode
  Reason reason = Reason::kNone;  // why not
};

using test::operator<<;

const auto noShape = [](Win10ImageSpec&) {};
const auto noPatch = [](BuiltWin10Image&) {};
const auto noHashTable = [](Win10ImageSpec& s) { s.hashTable = false; };
// Two entries with empty names and no values, and nothing behind the entry table.
const auto bareTable = [](Win10ImageSpec& s) {
  // The two equal names collapse into one, so the expected map holds a single entry with an empty
  // name and an empty host.
  s.apiSets = {{u"", {}}, {u"", {}}};
  s.hashTable = false;
};

class Win10Namespace : public ::testing::TestWithParam<Win10Case> {};

TEST_P(Win10Namespace, DecodesWithinTheRawDataOnly) {
  Win10ImageSpec plan;
  // Set before shape runs, so a case can replace the table, as bareTable does, or only add to it.
  plan.apiSets = kTable;
  GetParam().shape(plan);
  BuiltWin10Image built = fixture::buildWin10Image(plan);
  GetParam().patch(built);
  ApiSetMap map;
  // Decodes through the compact table, while the next line runs readTable on the same bytes for
  // the reason. Each case therefore holds both readers to one expectation.
  const bool ok = test::decodeToMap(built.bytes, map);
  const Reason reason = readTable(built.bytes.data(), built.bytes.size()).status().reason;
  // Also compared when decoding succeeds, where the reason must be kNone, the default of the case.
  EXPECT_EQ(reason, GetParam().reason) << reasonName(reason);
  // Stops on a mismatch, so that the map below is dereferenced only when the case has one.
  ASSERT_EQ(ok, GetParam().map.has_value());
  if (ok) {
    EXPECT_EQ(map, *GetParam().map);
  }
}

// In the numbers below, the namespace header takes 28 bytes, an entry 24 and a value 20. Offsets
// inside the namespace count from the start of the raw data, not of the image.
INSTANTIATE_TEST_SUITE_P(Cases, Win10Namespace,
                         ::testing::
                             Values(Win10Case{"TableInScatteredOrder", noShape, noPatch, kTableMap},
                                    Win10Case{"NoApiSets",
                                              [](Win10ImageSpec& s) { s.apiSets = {}; }, noPatch,
                                              ApiSetMap{}},
                                    Win10Case{
                                        "HeaderOnly",
                                        [](Win10ImageSpec& s) {
                                          // Without entries and hash table only the 28-byte header
                                          // is left, the smallest namespace that decodes; the
                                          // patch asserts that size and changes nothing.
                                          s.apiSets = {};
                                          s.hashTable = false;
                                        },
                                        [](BuiltWin10Image& b) { ASSERT_EQ(rawSize(b), 28u); },
                                        ApiSetMap{}},
                                    Win10Case{"RawDataShorterThanTheHeader",
                                              [](Win10ImageSpec& s) {
                                                s.apiSets = {};
                                                s.hashTable = false;
                                              },
                                              [](BuiltWin10Image& b) {
                                                // One byte less than the header needs. The 28th byte
                                                // is still present in the image, so the limit that
                                                // counts is the size given by the section header.
                                                setSectionField(b, layout::pe::kSizeOfRawDataOffset,
                                                                27);
                                              },
                                              std::nullopt, Reason::kNamespaceTooShort},
                                    Win10Case{"RawDataEndingAtTheImageEnd", noShape,
                                              [](BuiltWin10Image& b) {
                                                // Confirms that nothing follows the raw data in the
                                                // built image. The next case relies on this: adding
                                                // one to the size is then enough to leave the image.
                                                ASSERT_EQ(b.bytes.size(),
                                                          b.layout.rawData + rawSize(b));
                                              },
                                              kTableMap},
                                    Win10Case{"RawDataOneBytePastTheImage", noShape,
                                              [](BuiltWin10Image& b) {
                                                // Even one byte too many rejects the whole
                                                // namespace, although no string or table lies in
                                                // that byte.
                                                setSectionField(b, layout::pe::kSizeOfRawDataOffset,
                                                                rawSize(b) + 1);
                                              },
                                              std::nullopt, Reason::kRawDataOutOfRange},
                                    Win10Case{"RawDataBeginningPastTheImage", noShape,
                                              [](BuiltWin10Image& b) {
                                                // With the start beyond the end, subtracting it from
                                                // the image size in unsigned arithmetic would give a
                                                // huge remainder, so the start has to be checked
                                                // before the room behind it is worked out.
                                                setSectionField(
                                                    b, layout::pe::kPointerToRawDataOffset,
                                                    static_cast<std::uint32_t>(b.bytes.size() + 1));
                                              },
                                              std::nullopt, Reason::kRawDataOutOfRange},
                                    Win10Case{"EntryTableEndingAtTheRawDataEnd", bareTable,
                                              [](BuiltWin10Image& b) {
                                                // Confirms 28 + 48 = 76 bytes, so the second entry
                                                // ends exactly where the raw data does. The case
                                                // below counts on the same layout.
                                                ASSERT_EQ(rawSize(b), 28u + 2 * 24);
                                              },
                                              ApiSetMap{{u"", u""}}},
                                    Win10Case{"EntryTableOneEntryTooLong", bareTable,
                                              [](BuiltWin10Image& b) {
                                                // Three entries need 28 + 72 = 100 bytes of the 76
                                                // there are.
                                                setHeaderField(b, field::kCountOffset, 3);
                                              },
                                              std::nullopt, Reason::kEntryTableOutOfRange},
                                    Win10Case{"EntryTableSizeWrapping32Bits", noShape,
                                              // 24 x 0x0AAAAAAB is 2^32 + 8.
                                              [](BuiltWin10Image& b) {
                                                // A product cut to 32 bits would be 8 and seem to
                                                // fit, so the size has to be computed wider or the
                                                // count compared by division.
                                                setHeaderField(b, field::kCountOffset, 0x0AAAAAABu);
                                              },
                                              std::nullopt, Reason::kEntryTableOutOfRange},
                                    Win10Case{"EntryOffsetWrapping32Bits", noShape,
                                              [](BuiltWin10Image& b) {
                                                // The four entries take 96 bytes, and 0xFFFFFFF0 +
                                                // 96 wraps to 80 in 32 bits, which would look like
                                                // an end inside the raw data.
                                                setHeaderField(b, field::kEntryOffsetOffset,
                                                               0xFFFFFFF0u);
                                              },
                                              std::nullopt, Reason::kEntryTableOutOfRange},
                                    Win10Case{"GapBeforeTheEntryTable",
                                              [](Win10ImageSpec& s) { s.entryGap = 44; }, noPatch,
                                              kTableMap},
                                    Win10Case{"StringsStoredOncePerEntry",
                                              [](Win10ImageSpec& s) { s.shareStrings = false; },
                                              noPatch, kTableMap},
                                    Win10Case{
                                        "FieldsThatAreNotReadHoldAnything", noShape,
                                        [](BuiltWin10Image& b) {
                                          // The size field is also what the older layout would
                                          // take as its entry count. All ones there makes that
                                          // attempt fail, so the image still reaches the Windows
                                          // 10 reader.
                                          for (const std::uint32_t f :
                                               {field::kSizeOffset, field::kFlagsOffset,
                                                field::kHashOffsetOffset,
                                                field::kHashFactorOffset}) {
                                            setHeaderField(b, f, 0xFFFFFFFFu);
                                          }
                                          for (std::size_t i = 0; i < b.layout.entries.size();
                                               ++i) {
                                            // Neither the flags nor the hashed length may
                                            // influence an entry; its name is bounded by the name
                                            // length alone.
                                            setEntry(b, i, field::kEntryFlagsOffset, 0xFFFFFFFFu);
                                            setEntry(b, i, field::kHashedLengthOffset, 0xFFFFFFFFu);
                                          }
                                          // Value 0 belongs to the first entry and is the one its
                                          // host comes from. Its importer offset and length point
                                          // far outside the raw data, which must not matter
                                          // because they are not followed.
                                          setValue(b, 0, field::kValueFlagsOffset, 0xFFFFFFFFu);
                                          setValue(b, 0, field::kImporterOffsetOffset, 0xFFFFFFFFu);
                                          setValue(b, 0, field::kImporterLengthOffset, 0xFFFFFFFFu);
                                        },
                                        kTableMap},
                                    Win10Case{"NameEmptyAtTheRawDataEnd", noShape,
                                              [](BuiltWin10Image& b) {
                                                // An offset equal to the raw size is allowed as long
                                                // as the length is zero, since no byte is read
                                                // there.
                                                setEntry(b, 3, field::kNameOffsetOffset,
                                                         rawSize(b));
                                                setEntry(b, 3, field::kNameLengthOffset, 0);
                                              },
                                              renamed(u"API-MS-Win-Core-File-L1-1-0", u"")},
                                    Win10Case{"NameOneBytePastTheRawDataEnd", noShape,
                                              [](BuiltWin10Image& b) {
                                                // One byte is not even a whole UTF-16 unit, yet the
                                                // name is refused: the range is checked on the
                                                // length in bytes, before it is halved.
                                                setEntry(b, 3, field::kNameOffsetOffset,
                                                         rawSize(b));
                                                setEntry(b, 3, field::kNameLengthOffset, 1);
                                              },
                                              std::nullopt, Reason::kNameOutOfRange},
                                    Win10Case{"NameEndingAtTheRawDataEnd", noHashTable,
                                              // The last string is the last host, "KernelBase.dll".
                                              [](BuiltWin10Image& b) {
                                                // Cuts the raw data right behind the 14 units, or 28
                                                // bytes, of that host. The hash table is left out of
                                                // the plan for this case.
                                                setSectionField(b, layout::pe::kSizeOfRawDataOffset,
                                                                b.layout.hostOffsets[3] + 28);
                                                // Skips the ten units of "KernelBase", 20 bytes, so
                                                // the remaining 8 bytes read ".dll" and end exactly
                                                // at the new limit.
                                                setEntry(b, 2, field::kNameOffsetOffset,
                                                         b.layout.hostOffsets[3] + 20);
                                                setEntry(b, 2, field::kNameLengthOffset, 8);
                                              },
                                              renamed(u"ext-ms-win-shell-l1-1-0", u".dll")},
                                    Win10Case{"NameLengthWrapping32Bits", noShape,
                                              [](BuiltWin10Image& b) {
                                                // 2 + 0xFFFFFFFF wraps to 1 in 32 bits, so a check
                                                // on the wrapped sum would accept the name.
                                                setEntry(b, 0, field::kNameOffsetOffset, 2);
                                                setEntry(b, 0, field::kNameLengthOffset,
                                                         0xFFFFFFFFu);
                                              },
                                              std::nullopt, Reason::kNameOutOfRange},
                                    Win10Case{"OddNameLengthLeavesTheLastByte", noShape,
                                              [](BuiltWin10Image& b) {
                                                // The name has 26 units. A length of 51 bytes holds
                                                // 25 whole ones, and the odd byte is dropped instead
                                                // of making the entry fail.
                                                setEntry(b, 1, field::kNameLengthOffset,
                                                         2 * 25 + 1);  // and the first byte of "0"
                                              },
                                              renamed(u"api-ms-win-core-com-l1-1-0",
                                                      u"api-ms-win-core-com-l1-1-")},
                                    Win10Case{"NoValuesAtTheRawDataEnd", noShape,
                                              [](BuiltWin10Image& b) {
                                                // The entry has no values, so an empty array may
                                                // begin at the very end of the raw data.
                                                setEntry(b, 2, field::kValuesOffsetOffset,
                                                         rawSize(b));
                                              },
                                              kTableMap},
                                    Win10Case{"NoValuesOneBytePastTheRawDataEnd", noShape,
                                              [](BuiltWin10Image& b) {
                                                // The offset is checked even when the count is zero,
                                                // so an array that holds nothing still may not begin
                                                // beyond the end.
                                                setEntry(b, 2, field::kValuesOffsetOffset,
                                                         rawSize(b) + 1);
                                              },
                                              std::nullopt, Reason::kValuesOutOfRange},
                                    Win10Case{
                                        "ValueArrayEndingAtTheRawDataEnd", noShape,
                                        [](BuiltWin10Image& b) {
                                          // Places the only value of the first entry over the last
                                          // 20 bytes of the raw data, so that it ends exactly at
                                          // the limit.
                                          const std::uint32_t at = rawSize(b) - 20;
                                          setEntry(b, 0, field::kValuesOffsetOffset, at);
                                          // Only the host offset and length are written, as the
                                          // other fields of a value are not read. The host becomes
                                          // the 11 units, 22 bytes, of "combase.dll", which shows
                                          // that the moved value was used.
                                          putU32(b.bytes,
                                                 b.layout.rawData + at + field::kHostOffsetOffset,
                                                 b.layout.hostOffsets[1]);
                                          putU32(b.bytes,
                                                 b.layout.rawData + at + field::kHostLengthOffset,
                                                 22);
                                        },
                                        withHost(u"api-ms-win-core-file-l1-1-0", u"combase.dll")},
                                    Win10Case{"ValueArrayOneEntryPastTheRawDataEnd", noShape,
                                              [](BuiltWin10Image& b) {
                                                // The first of the two values would fit here, but
                                                // the second ends 20 bytes past the raw data. The
                                                // array is checked as a whole, though only its first
                                                // host is wanted.
                                                setEntry(b, 0, field::kValuesOffsetOffset,
                                                         rawSize(b) - 20);
                                                setEntry(b, 0, field::kValueCountOffset, 2);
                                              },
                                              std::nullopt, Reason::kValuesOutOfRange},
                                    Win10Case{"ValueArraySizeWrapping32Bits", noShape,
                                              // 20 x 0x0CCCCCCD is 2^32 + 4.
                                              [](BuiltWin10Image& b) {
                                                // A product cut to 32 bits would be 4 and pass the
                                                // check.
                                                setEntry(b, 0, field::kValueCountOffset,
                                                         0x0CCCCCCDu);
                                              },
                                              std::nullopt, Reason::kValuesOutOfRange},
                                    Win10Case{"ValueCountZeroGivesAnEmptyHost", noShape,
                                              [](BuiltWin10Image& b) {
                                                // The value itself stays in place with a good
                                                // offset; the count alone decides that there is no
                                                // host. The entry is kept with an empty one, not
                                                // dropped.
                                                setEntry(b, 0, field::kValueCountOffset, 0);
                                              },
                                              withHost(u"api-ms-win-core-file-l1-1-0", u"")},
                                    Win10Case{
                                        "ThreeValuesGiveTheFirstHost",
                                        [](Win10ImageSpec& s) {
                                          // Both additions are bound to an importer and come after
                                          // the value that is not, so the host of the name must
                                          // stay the same.
                                          s.apiSets[0].values.push_back({u"a.dll", u"for-a.dll"});
                                          s.apiSets[0].values.push_back({u"b.dll", u"for-b.dll"});
                                        },
                                        noPatch, kTableMap},
                                    Win10Case{
                                        "HostEmptyAtTheRawDataEnd", noShape,
                                        [](BuiltWin10Image& b) {
                                          // Value 1 is the first one of the com name. As with
                                          // names, an empty host may sit exactly at the end.
                                          setValue(b, 1, field::kHostOffsetOffset, rawSize(b));
                                          setValue(b, 1, field::kHostLengthOffset, 0);
                                        },
                                        withHost(u"api-ms-win-core-com-l1-1-0", u"")},
                                    Win10Case{"HostOneBytePastTheRawDataEnd", noShape,
                                              [](BuiltWin10Image& b) {
                                                // Begins on the last byte and needs two, so it ends
                                                // one byte past the raw data.
                                                setValue(b, 1, field::kHostOffsetOffset,
                                                         rawSize(b) - 1);
                                                setValue(b, 1, field::kHostLengthOffset, 2);
                                              },
                                              std::nullopt, Reason::kHostOutOfRange},
                                    Win10Case{"HostLengthWrapping32Bits", noShape,
                                              [](BuiltWin10Image& b) {
                                                // 4 + 0xFFFFFFFE wraps to 2 in 32 bits. The length
                                                // is even, so the refusal cannot come from half a
                                                // unit.
                                                setValue(b, 3, field::kHostOffsetOffset, 4);
                                                setValue(b, 3, field::kHostLengthOffset,
                                                         0xFFFFFFFEu);
                                              },
                                              std::nullopt, Reason::kHostOutOfRange},
                                    Win10Case{"LaterDuplicateWithAnotherHostIsDropped",
                                              [](Win10ImageSpec& s) {
                                                // Becomes the fifth entry, with the name of the
                                                // second. The earlier entry in table order wins, so
                                                // combase.dll stays.
                                                s.apiSets.push_back(win10(
                                                    u"api-ms-win-core-com-l1-1-0", u"other.dll"));
                                              },
                                              noPatch, kTableMap},
                                    // Read as the layout of Windows 7 and 8 alone, whose entry
                                    // count is the Size field here.
                                    Win10Case{"Version5IsNotRead",
                                              [](Win10ImageSpec& s) { s.version = 5; }, noPatch,
                                              std::nullopt, Reason::kEntryTableOutOfRange},
                                    Win10Case{"Version7IsNotRead",
                                              [](Win10ImageSpec& s) { s.version = 7; }, noPatch,
                                              std::nullopt, Reason::kEntryTableOutOfRange}));

// The layout of Windows 7 and 8 has no version, so it is always tried first: a namespace that it
// decodes keeps that result even when its first field reads 6.
TEST(NamespaceLayouts, Windows7LayoutWithFirstField6DecodesAsWritten) {
  fixture::ImageSpec plan;
  // Makes the first field equal to the Windows 10 version number, so a reader that chose the
  // layout by this field would take the wrong one.
  plan.headerWord = layout::win10::kVersion;
  // The alias takes its host from entry 0, so both names are expected to give b.dll.
  plan.apiSets = {fixture::single(u"api-b", u"b.dll"), fixture::alias(u"api-a", 0)};
  ApiSetMap map;
  ASSERT_TRUE(test::decodeToMap(fixture::buildImage(plan).bytes, map));
  EXPECT_EQ(map, (ApiSetMap{{u"api-a", u"b.dll"}, {u"api-b", u"b.dll"}}));
}

// Long names of the layout that overlap one another are told apart by content, as in the other.
TEST(NamespaceLayouts, Windows10NamesOverlappingEachOther) {
  // 204 units, long enough for two different stretches of 150 x inside it.
  const std::u16string text = u"api-" + std::u16string(200, u'x');
  BuiltWin10Image built = fixture::buildWin10Image(
      {win10(text, u"long.dll"), win10(u"t1", u"one.dll"), win10(u"t2", u"two.dll")});
  // The start of the long name within the raw data. Adding 8 skips the four units of "api-", while
  // adding 20 skips those and six x as well.
  const std::uint32_t first = built.layout.nameOffsets[0];
  // 150 x from two different places: the same name, so the second host is dropped.
  setEntry(built, 1, field::kNameOffsetOffset, first + 8);
  // 300 bytes are 150 units. The stretches cover x 0 to 149 and x 6 to 155 of the 200, so they
  // overlap and differ in position but not in content.
  setEntry(built, 1, field::kNameLengthOffset, 300);
  setEntry(built, 2, field::kNameOffsetOffset, first + 20);
  setEntry(built, 2, field::kNameLengthOffset, 300);
  ApiSetMap map;
  ASSERT_TRUE(test::decodeToMap(built.bytes, map));
  // Three entries give two names. The long name survives although the other one lies inside it,
  // and one.dll wins over two.dll as the earlier entry.
  EXPECT_EQ(map, (ApiSetMap{{text, u"long.dll"}, {std::u16string(150, u'x'), u"one.dll"}}));
}

}  // namespace
}  // namespace apiset
