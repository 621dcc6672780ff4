/*
 * Checks how a Windows 7 API set namespace is decoded from an image in memory. buildImage lays an
 * image out and records where its parts lie, a patch overwrites chosen fields with the help of
 * that layout, and decode locates the raw data, files the entries and copies names and hosts out
 * as text. The parameterized suite walks the limits of section, entry table, names, value arrays
 * and hosts; later tests cover entries outside the raw data, indexing, queueing and odd positions.
 * Entries filed before a failure stay filed, so a failing case may expect a filled map.
 */
#include "apiset/win7_namespace_decoder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apiset/image_reader.h"
#include "apiset/section_lookup.h"
#include "case_names.h"
#include "schema_fixture.h"

namespace apiset {
namespace {

using namespace std::string_literals;
using fixture::BuiltImage;
using fixture::putU32;
using fixture::single;
namespace field = fixture::field;

// What decoding filed, with every name and host read out of the image.
struct Decoded {
  Status status;
  ApiSetMap map;  // the names that have a host
  // Keyed by the offset of a name. The id that the index holds is turned into the name's text, so
  // tests need not know how ids are given out.
  std::map<std::uint32_t, Utf16String> index;
  std::vector<std::pair<Utf16String, std::uint32_t>> queue;  // name, referenced name offset
};

// EXPECT notes a span outside the image and goes on to the copy. ASSERT could not stand here,
// because it returns without a value.
Utf16String textOf(const SchemaImage& image, const TextSpan& string) {
  EXPECT_TRUE(lies(image, string));
  return copyText(image, string);
}

// Runs the section step and then the filing step, and stops at the first that fails. The result
// holds copied text and no spans, so callers may pass a temporary image.
Decoded decode(const BuiltImage& built) {
  NameRecords names;
  NameOffsetIndex index;
  DeferredEntries queue;
  Decoded d;
  ByteView rawData;
  // rawData is used only once this status is good. If the section fails, nothing is filed and the
  // map, index and queue come back empty.
  d.status = sectionRawData(built.bytes, built.layout.sectionHeader, rawData);
  if (d.status) d.status = fileWin7Namespace(built.bytes, rawData, names, index, queue);
  std::set<Utf16String> distinct;
  // Runs whatever the status is, which is how names filed before a failure reach the map. Two
  // records with equal text would mean that one name got two ids, and the set catches that.
  for (const NameRecord& name : names) {
    EXPECT_TRUE(distinct.insert(textOf(built.bytes, name.name)).second) << "a name has two ids";
    // An alias has no host yet, as filing only queues its reference, so it is left out here. An
    // empty host is still a host and goes in.
    if (name.host) d.map.emplace(textOf(built.bytes, name.name), textOf(built.bytes, *name.host));
  }
  // at() throws on an id outside the names, so a bad id fails the test.
  for (const auto& [offset, id] : testing::IndexAccess::records(index))
    d.index.emplace(offset, textOf(built.bytes, names.at(id).name));
  for (const DeferredEntry& entry : queue) {
    d.queue.emplace_back(textOf(built.bytes, names.at(entry.name).name), entry.refNameOffset);
  }
  return d;
}

struct DecodeCase {
  const char* name;
  std::vector<fixture::ApiSetSpec> apiSets;
  // Bytes of the image behind the raw data. With 0 the raw data ends where the image ends, and one
  // byte more already leaves the image.
  std::size_t trailingBytes;
  // Runs on the finished image, so it can set fields relative to the recorded layout, such as one
  // byte past rawSize.
  std::function<void(BuiltImage&)> patch;
  Reason reason;
  ApiSetMap map;  // what the map holds afterwards, on success and on failure alike
};

using testing::operator<<;

// Cases that break entry 1 find entry 0 already filed, and so expect api-one alone in the map.
const std::vector<fixture::ApiSetSpec> kTwo = {single(u"api-one", u"one.dll"),
                                               single(u"api-two", u"two.dll")};
const ApiSetMap kTwoMap = {{u"api-one", u"one.dll"}, {u"api-two", u"two.dll"}};
const auto noPatch = [](BuiltImage&) {};

class NamespaceDecoding : public ::testing::TestWithParam<DecodeCase> {};

// The reason and the map are compared separately: a bound tested too late shows up as another
// reason or as a line too many in the map.
TEST_P(NamespaceDecoding, TestsEveryBoundBeforeItsUse) {
  BuiltImage built = fixture::buildImage([&] {
    fixture::ImageSpec plan;
    plan.apiSets = GetParam().apiSets;
    plan.trailingBytes = GetParam().trailingBytes;
    return plan;
  }());
  GetParam().patch(built);
  const Decoded d = decode(built);
  EXPECT_EQ(d.status.reason, GetParam().reason) << reasonName(d.status.reason);
  EXPECT_EQ(d.map, GetParam().map);
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamespaceDecoding,
    ::testing::Values(
        DecodeCase{"SoundNamespaceEndingAtTheImageEnd", kTwo, 0, noPatch, Reason::kNone, kTwoMap},
        DecodeCase{"HeaderOnly",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // Eight bytes hold the header and nothing else. With a count of 0 this is the
                     // smallest namespace that decodes.
                     setSectionField(b, field::kSizeOfRawData, 8);
                     setHeaderField(b, field::kEntryCount, 0);
                   },
                   Reason::kNone,
                   {}},
        DecodeCase{"RawDataShorterThanTheHeader",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // One byte less than the header takes. The count is 0 so that the entry table
                     // has nothing to fail on and the header's length alone decides.
                     setSectionField(b, field::kSizeOfRawData, 7);
                     setHeaderField(b, field::kEntryCount, 0);
                   },
                   Reason::kNamespaceTooShort,
                   {}},
        DecodeCase{
            "RawDataOneBytePastTheImage",
            kTwo,
            0,
            [](BuiltImage& b) { setSectionField(b, field::kSizeOfRawData, b.layout.rawSize + 1); },
            Reason::kRawDataOutOfRange,
            {}},
        DecodeCase{"PointerAtTheImageEnd",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // The raw size stays above zero while no byte is left behind the pointer, so
                     // the range runs out of the image.
                     setSectionField(b, field::kPointerToRawData,
                                     static_cast<uint32_t>(b.bytes.size()));
                   },
                   Reason::kRawDataOutOfRange,
                   {}},
        DecodeCase{"PointerAtTheImageEndWithNoRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // A range of no bytes at the very end still lies within the image. The
                     // section step accepts it, and the failure comes from the next step, which
                     // finds less than a header.
                     setSectionField(b, field::kPointerToRawData,
                                     static_cast<uint32_t>(b.bytes.size()));
                     setSectionField(b, field::kSizeOfRawData, 0);
                   },
                   Reason::kNamespaceTooShort,
                   {}},
        DecodeCase{"PointerPastTheImage",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setSectionField(b, field::kPointerToRawData, 0xFFFFFFFF); },
                   Reason::kRawDataOutOfRange,
                   {}},
        DecodeCase{"SizeThatWrapsAPlusPTest",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setSectionField(b, field::kSizeOfRawData, 0xFFFFFFFF); },
                   Reason::kRawDataOutOfRange,
                   {}},
        DecodeCase{"SectionHeaderFieldsPastTheImage",
                   kTwo,
                   0,
                   [](BuiltImage& b) { b.bytes.resize(b.layout.sectionHeader + 20); },
                   Reason::kSectionHeaderOutOfRange,
                   {}},
        DecodeCase{
            "EntryTableLongerThanTheRawData",
            kTwo,
            0,
            [](BuiltImage& b) { setHeaderField(b, field::kEntryCount, b.layout.rawSize / 12 + 1); },
            Reason::kEntryTableOutOfRange,
            {}},
        DecodeCase{"HeaderWordIsNotRead", kTwo, 0,
                   [](BuiltImage& b) { putU32(b.bytes, b.layout.rawData, 0xFFFFFFFF); },
                   Reason::kNone, kTwoMap},
        DecodeCase{"EmptyNameAtTheEndOfTheRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // An offset equal to the raw size is in range as long as the length is 0, so
                     // a test for offset < size would be too strict here.
                     setEntry(b, 0, field::kNameOffset, b.layout.rawSize);
                     setEntry(b, 0, field::kNameLength, 0);
                   },
                   Reason::kNone,
                   {{u"", u"one.dll"}, {u"api-two", u"two.dll"}}},
        DecodeCase{"OddNameLengthDropsItsLastByte",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setEntry(b, 0, field::kNameLength, 9); },
                   Reason::kNone,
                   {{u"api-", u"one.dll"}, {u"api-two", u"two.dll"}}},
        DecodeCase{"NameOffsetPastTheRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // A length of 0 does not excuse the offset: rawSize + 1 is refused although
                     // no byte would be read.
                     setEntry(b, 1, field::kNameOffset, b.layout.rawSize + 1);
                     setEntry(b, 1, field::kNameLength, 0);
                   },
                   Reason::kNameOutOfRange,
                   {{u"api-one", u"one.dll"}}},
        DecodeCase{"NameRunningPastTheRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // Offset plus length comes to rawSize + 1, the smallest possible excess.
                     setEntry(b, 1, field::kNameLength,
                              b.layout.rawSize - b.layout.nameOffsets[1] + 1);
                   },
                   Reason::kNameOutOfRange,
                   {{u"api-one", u"one.dll"}}},
        DecodeCase{"NameLengthThatWouldWrap",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setEntry(b, 1, field::kNameLength, 0xFFFFFFFF); },
                   Reason::kNameOutOfRange,
                   {{u"api-one", u"one.dll"}}},
        DecodeCase{"ValuesOffsetPastTheRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setEntry(b, 1, field::kValuesOffset, 0xFFFFFFF0); },
                   Reason::kValuesOutOfRange,
                   {{u"api-one", u"one.dll"}}},
        DecodeCase{"ValueArrayInTheLastTwentyBytes",
                   kTwo,
                   20,
                   [](BuiltImage& b) {
                     // A value array with one value takes 20 bytes, 4 for the count and 16 for the
                     // value. The raw data grows over the trailing bytes, and the array at size -
                     // 20 ends exactly at size.
                     const std::uint32_t size = b.layout.rawSize + 20;
                     setSectionField(b, field::kSizeOfRawData, size);
                     // Only the count is written. The value's own fields stay as the trailing
                     // bytes were built, and they give api-two an empty host.
                     putU32(b.bytes, b.layout.rawData + size - 20, 1);
                     setEntry(b, 1, field::kValuesOffset, size - 20);
                   },
                   Reason::kNone,
                   {{u"api-one", u"one.dll"}, {u"api-two", u""}}},
        DecodeCase{"ValueArrayOneByteShort",
                   kTwo,
                   20,
                   [](BuiltImage& b) {
                     const std::uint32_t size = b.layout.rawSize + 20;
                     setSectionField(b, field::kSizeOfRawData, size);
                     // From size - 19 the same 20 bytes end at size + 1, so the array fails as a
                     // whole.
                     setEntry(b, 1, field::kValuesOffset, size - 19);
                   },
                   Reason::kValuesOutOfRange,
                   {{u"api-one", u"one.dll"}}},
        DecodeCase{"EmptyHostAtTheEndOfTheRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // As with names, an empty string may begin at the end of the raw data. The
                     // host is present though empty, so api-two gets its line in the map.
                     setValue(b, 1, field::kHostOffset, b.layout.rawSize);
                     setValue(b, 1, field::kHostLength, 0);
                   },
                   Reason::kNone,
                   {{u"api-one", u"one.dll"}, {u"api-two", u""}}},
        DecodeCase{"HostRunningPastTheRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setValue(b, 1, field::kHostLength, b.layout.rawSize); },
                   Reason::kHostOutOfRange,
                   {{u"api-one", u"one.dll"}}},
        DecodeCase{"HostOffsetPastTheRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setValue(b, 1, field::kHostOffset, 0x80000000); },
                   Reason::kHostOutOfRange,
                   {{u"api-one", u"one.dll"}}},
        DecodeCase{"AliasHostFieldsAreTestedToo",
                   {single(u"api-one", u"one.dll"), fixture::alias(u"api-alias", 0)},
                   0,
                   [](BuiltImage& b) { setValue(b, 1, field::kHostOffset, b.layout.rawSize + 1); },
                   Reason::kHostOutOfRange,
                   {{u"api-one", u"one.dll"}}},
        DecodeCase{"ValueCountZeroInTheLastEntry",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setValue(b, 1, field::kValueCount, 0); },
                   Reason::kValueCountInvalid,
                   {{u"api-one", u"one.dll"}}},
        DecodeCase{"ValueCountThreeInTheLastEntry",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setValue(b, 1, field::kValueCount, 3); },
                   Reason::kValueCountInvalid,
                   {{u"api-one", u"one.dll"}}},
        DecodeCase{"FirstHostOfADuplicateNameStays",
                   {single(u"api-dup", u"first.dll"), single(u"api-dup", u"second.dll")},
                   0,
                   noPatch,
                   Reason::kNone,
                   {{u"api-dup", u"first.dll"}}},
        DecodeCase{"NameCaseIsKept",
                   {single(u"api-x", u"lower.dll"), single(u"API-X", u"upper.dll")},
                   0,
                   noPatch,
                   Reason::kNone,
                   {{u"API-X", u"upper.dll"}, {u"api-x", u"lower.dll"}}},
        DecodeCase{"ZeroAndHighUnitsAreCopied",
                   {single(u"a\0b\uffff"s, u"\xfe\u0100"s)},
                   0,
                   noPatch,
                   Reason::kNone,
                   {{u"a\0b\uffff"s, u"\xfe\u0100"s}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A namespace whose entries all read the same 32 bytes: entry (0, 1, 12) names the empty string and
// has its value array at offset 12, over entry 0's own fields, which give value count 1 and the
// host of 12 bytes at offset 1. So any number of entries decode, wherever they lie.
BuiltImage selfReferentialNamespace(std::uint32_t size, std::uint32_t entryCount,
                                    std::uint32_t tableEntries) {
  // size is the raw size in the section header, entryCount the count that the namespace claims and
  // tableEntries the number of entries written, so a test can let them disagree. At least two
  // entries must be written, because the value array from 12 to 32 covers entry 0's last two
  // fields and the whole of entry 1.
  fixture::ImageSpec plan;
  plan.trailingBytes = 8 + 12 * tableEntries;
  BuiltImage built = fixture::buildImage(plan);
  const std::uint32_t base = built.layout.rawData;
  // Four different bytes make it visible where the host starts. They are stored as 44 43 42 41,
  // and the host begins at the second. With a count of 3 its bytes are 43 42 41 03, seven zeros
  // and 01, hence the units 4243, 0341, 0, 0, 0 and 0100.
  putU32(built.bytes, base, 0x41424344);
  setHeaderField(built, field::kEntryCount, entryCount);
  for (std::uint32_t i = 0; i < tableEntries; ++i) {
    putU32(built.bytes, base + 8 + 12 * i, 0);
    // One byte is half a unit and is dropped, which makes the name empty. Read as part of the
    // value array, the same 1 is entry 0's value count and entry 1's host offset.
    putU32(built.bytes, base + 12 + 12 * i, 1);
    putU32(built.bytes, base + 16 + 12 * i, 12);
  }
  setSectionField(built, field::kSizeOfRawData, size);
  return built;
}

// The 8 bytes of the header do not count against the table's bound. The three entries share one
// name and one host, so the map has a single line.
TEST(NamespaceDecodingExtent, EntriesRunningPastTheRawDataAreRead) {
  // Three entries in 36 bytes of raw data: the product equals the size, and the last entry
  // ends 8 bytes past the raw data, inside the image.
  const Decoded d = decode(selfReferentialNamespace(36, 3, 3));
  EXPECT_TRUE(d.status.ok());
  // The host's 12 bytes begin inside the header word and take in the entry count.
  EXPECT_EQ(d.map, (ApiSetMap{{u"", u"\u4243\u0341\0\0\0\u0100"s}}));
}

TEST(NamespaceDecodingExtent, WrappedEntryCountStopsAtTheImageEnd) {
  // 0x15555556 * 12 wraps to 8, so the count passes; the entries then run to the image end.
  const BuiltImage built = selfReferentialNamespace(36, 0x15555556, 40);
  const Decoded d = decode(built);
  EXPECT_EQ(d.status.reason, Reason::kEntryOutOfRange);
  // The failure lies at the first entry that does not fit, right behind the last one that does.
  const std::uint64_t at = d.status.offset;
  // Entry k begins at rawData + 8 + 12 * k, so the remainder shows that the reported offset is the
  // start of an entry.
  EXPECT_EQ((at - built.layout.rawData - 8) % 12, 0u);
  EXPECT_LE(at, built.bytes.size());
  // An entry that ends exactly at the image end would still fit, hence the strict comparison.
  EXPECT_GT(at + 12, built.bytes.size());
  // The host's 12 bytes begin inside the header word and take in the entry count.
  EXPECT_EQ(d.map, (ApiSetMap{{u"", u"\u4243\u5641\u5555\u0015\0\u0100"s}}));
}

// Filing keeps three results apart: the host of a name, the first name at each offset, and the
// aliases with the offset they refer to.
TEST(NamespaceDecodingFiling, IndexesEveryNameAndQueuesAliasesInTableOrder) {
  BuiltImage built =
      fixture::buildImage({fixture::alias(u"api-late", 2), single(u"api-host", u"h.dll"),
                           single(u"api-x", u"x.dll"), fixture::alias(u"api-early", 1)});
  // The first offset recorded keeps its name.
  setEntry(built, 2, field::kNameOffset, built.layout.nameOffsets[1]);
  // 10 bytes are the first 5 units of api-host, so entry 2 becomes api-h and shares entry 1's
  // offset.
  setEntry(built, 2, field::kNameLength, 10);
  // Value entry 1 of an alias is never read.
  setValue(built, 3, 20 + field::kHostOffset, 0xFFFFFFFF);
  const Decoded d = decode(built);
  ASSERT_TRUE(d.status.ok());
  // Entry 2's old offset is missing because no name begins there any more, and its new one already
  // belongs to api-host.
  const std::map<std::uint32_t, Utf16String> index = {{built.layout.nameOffsets[0], u"api-late"},
                                                      {built.layout.nameOffsets[1], u"api-host"},
                                                      {built.layout.nameOffsets[3], u"api-early"}};
  EXPECT_EQ(d.index, index);
  EXPECT_EQ(d.map, (ApiSetMap{{u"api-h", u"x.dll"}, {u"api-host", u"h.dll"}}));
  ASSERT_EQ(d.queue.size(), 2u);
  // api-late still refers to the offset that entry 2 had when the image was built. Filing only
  // notes that offset and does not look it up, so the lost target is no failure here.
  EXPECT_EQ(d.queue[0], std::make_pair(Utf16String(u"api-late"), built.layout.nameOffsets[2]));
  EXPECT_EQ(d.queue[1], std::make_pair(Utf16String(u"api-early"), built.layout.nameOffsets[1]));
}

// Offsets inside the namespace count from its start, so moving it changes only the section's
// pointer. Reads must then work one byte away from the positions that the fields were laid out at.
TEST(NamespaceDecodingFiling, ReadsFieldsAndStringsAtOddPositions) {
  BuiltImage built = fixture::buildImage([] {
    fixture::ImageSpec plan;
    plan.apiSets = {single(u"api-odd", u"odd.dll")};
    plan.trailingBytes = 1;
    return plan;
  }());
  // Shift the whole namespace one byte later.
  const std::uint32_t base = built.layout.rawData;
  // Copies from the end down, since the new place of a byte is the old place of the next one.
  // Going up would spread the first byte over the whole namespace.
  for (std::uint32_t i = built.layout.rawSize; i > 0; --i) {
    built.bytes[base + i] = built.bytes[base + i - 1];
  }
  setSectionField(built, field::kPointerToRawData, base + 1);
  const Decoded d = decode(built);
  EXPECT_TRUE(d.status.ok());
  EXPECT_EQ(d.map, (ApiSetMap{{u"api-odd", u"odd.dll"}}));
}

}  // namespace
}  // namespace apiset
