#include "libapiset/win7_namespace_reader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apiset/schema.h"
#include "case_names.h"
#include "libapiset/image_reader.h"
#include "libapiset/section_lookup.h"
#include "libapiset/table_names.h"
#include "queue_resolution.h"
#include "schema_fixture.h"

namespace apiset {
namespace {

using namespace std::string_literals;
using fixture::BuiltImage;
using fixture::putU32;
using fixture::single;
namespace field = fixture::field;

// What reading and resolving gave, with every name and host read out of the image.
struct Decoded {
  Status status;
  ApiSetMap map;  // the table
  // One form for each entry, in table order. It stays empty after a failure, as do the map and the
  // aliases.
  std::vector<Win7Form> forms;
  std::vector<std::pair<Utf16String, Utf16String>> aliases;  // name, the name it refers to
};

Decoded decode(const BuiltImage& built) {
  Decoded d;
  const Expected<ByteView> rawData = sectionRawData(built.bytes, built.layout.sectionHeader);
  d.status = rawData.status();
  if (!d.status) return d;
  const Expected<Win7Namespace> ns = readWin7Namespace(built.bytes, *rawData);
  d.status = ns.status();
  if (!d.status) return d;
  // The table's decoding hands the namespace over, and so frees the entries before it tells names
  // apart and resolves aliases: the same outcome, names, ids and hosts as the schema's, which
  // keeps them.
  const Expected<NameTable> table = tableNames(built.bytes, Win7Namespace(*ns));
  const Expected<NameTable> kept = tableNames(built.bytes, *ns);
  d.status = kept.status();
  EXPECT_EQ(table.status().reason, d.status.reason);
  EXPECT_EQ(table.status().offset, d.status.offset);
  if (!d.status) return d;
  EXPECT_EQ(table->ids, kept->ids);
  EXPECT_EQ(table->aliasTargets, kept->aliasTargets);
  EXPECT_TRUE(model::sameNames(table->names, kept->names));
  const NameRecords& names = kept->names;
  const std::vector<std::uint32_t>& targets = kept->aliasTargets;
  std::set<Utf16String> distinct;
  for (const NameRecord& name : names) {
    EXPECT_TRUE(distinct.insert(copyText(built.bytes, name.name)).second) << "a name has two ids";
    EXPECT_TRUE(name.host.has_value()) << "a name without a host";
    if (name.host)
      d.map.emplace(copyText(built.bytes, name.name), copyText(built.bytes, *name.host));
  }
  std::size_t alias = 0;
  for (std::size_t i = 0; i < ns->entries.size(); ++i) {
    d.forms.push_back(ns->entries[i].form);
    if (ns->entries[i].form != Win7Form::kAlias) continue;
    d.aliases.emplace_back(copyText(built.bytes, ns->names[i]),
                           copyText(built.bytes, ns->names.at(targets.at(alias++))));
  }
  EXPECT_EQ(alias, targets.size());
  return d;
}

struct DecodeCase {
  const char* name;
  std::vector<fixture::ApiSetSpec> apiSets;
  // How far the image goes on behind the raw data. Cases that enlarge the raw data need this room,
  // as the section would otherwise fail before the field under test is reached.
  std::size_t trailingBytes;
  // Changes the finished image in place. It can use the recorded layout to hit a limit exactly.
  std::function<void(BuiltImage&)> patch;
  Reason reason;
  ApiSetMap map;  // the table, on success
};

using test::operator<<;

// Two plain entries without aliases, so a case that changes one field has one cause for its
// outcome.
const std::vector<fixture::ApiSetSpec> kTwo = {single(u"api-one", u"one.dll"),
                                               single(u"api-two", u"two.dll")};
const ApiSetMap kTwoMap = {{u"api-one", u"one.dll"}, {u"api-two", u"two.dll"}};
const auto noPatch = [](BuiltImage&) {};

class NamespaceDecoding : public ::testing::TestWithParam<DecodeCase> {};

// The patch comes between building and decoding, so the image is sound except for the fields that
// the case names. The reason's name is printed on a mismatch, as the bare value says little.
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

INSTANTIATE_TEST_SUITE_P(
    Cases, NamespaceDecoding,
    ::testing::Values(
        DecodeCase{"SoundNamespaceEndingAtTheImageEnd", kTwo, 0, noPatch, Reason::kNone, kTwoMap},
        DecodeCase{"HeaderOnly",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // The raw data now ends right behind the header, and a count of 0 asks for no
                     // entry. The result is a good status with an empty table.
                     setSectionField(b, field::kSizeOfRawData, 8);
                     setHeaderField(b, field::kEntryCount, 0);
                   },
                   Reason::kNone,
                   {}},
        DecodeCase{"RawDataShorterThanTheHeader",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // With 7 bytes the count's own field is cut, so the length has to be tested
                     // before the count is read.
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
                     // The pointer itself may equal the image size, but the raw size is not 0 and
                     // no bytes are left for it.
                     setSectionField(b, field::kPointerToRawData,
                                     static_cast<uint32_t>(b.bytes.size()));
                   },
                   Reason::kRawDataOutOfRange,
                   {}},
        DecodeCase{"PointerAtTheImageEndWithNoRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // With no raw data, pointer plus size equals the image size, which is in
                     // range. So the reason is the missing header and not the section.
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
                     // The last allowed offset, which holds only because the length is 0. The
                     // empty name is an ordinary name and gets its own line in the table.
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
                     // One past the last allowed offset. A test that computes size - offset
                     // without comparing the two first would wrap here to a huge remainder and
                     // accept it.
                     setEntry(b, 1, field::kNameOffset, b.layout.rawSize + 1);
                     setEntry(b, 1, field::kNameLength, 0);
                   },
                   Reason::kNameOutOfRange,
                   {}},
        DecodeCase{"NameRunningPastTheRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // The length is counted from where the name lies, so the name's end falls one
                     // byte behind the raw data.
                     setEntry(b, 1, field::kNameLength,
                              b.layout.rawSize - b.layout.nameOffsets[1] + 1);
                   },
                   Reason::kNameOutOfRange,
                   {}},
        DecodeCase{"NameLengthThatWouldWrap",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setEntry(b, 1, field::kNameLength, 0xFFFFFFFF); },
                   Reason::kNameOutOfRange,
                   {}},
        DecodeCase{"ValuesOffsetPastTheRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setEntry(b, 1, field::kValuesOffset, 0xFFFFFFF0); },
                   Reason::kValuesOutOfRange,
                   {}},
        DecodeCase{"ValueArrayInTheLastTwentyBytes",
                   kTwo,
                   20,
                   [](BuiltImage& b) {
                     // The raw data is extended over all 20 trailing bytes, which is the size of a
                     // value array with a single value: the count and four fields of 4 bytes.
                     const std::uint32_t size = b.layout.rawSize + 20;
                     setSectionField(b, field::kSizeOfRawData, size);
                     putU32(b.bytes, b.layout.rawData + size - 20, 1);
                     // Entry 1's old value array stays in the image, but nothing refers to it any
                     // longer, so the expected host is the empty one and not two.dll.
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
                     // One byte later than the array that just fits: size - 19 + 20 is size + 1.
                     setEntry(b, 1, field::kValuesOffset, size - 19);
                   },
                   Reason::kValuesOutOfRange,
                   {}},
        DecodeCase{"EmptyHostAtTheEndOfTheRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) {
                     // Offset rawSize with length 0 is the host's last allowed position. The entry
                     // keeps this empty host and is not taken for one without a host.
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
                   {}},
        DecodeCase{"HostOffsetPastTheRawData",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setValue(b, 1, field::kHostOffset, 0x80000000); },
                   Reason::kHostOutOfRange,
                   {}},
        DecodeCase{"AliasHostFieldsAreTestedToo",
                   {single(u"api-one", u"one.dll"), fixture::alias(u"api-alias", 0)},
                   0,
                   [](BuiltImage& b) { setValue(b, 1, field::kHostOffset, b.layout.rawSize + 1); },
                   Reason::kHostOutOfRange,
                   {}},
        DecodeCase{"ValueCountZeroInTheLastEntry",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setValue(b, 1, field::kValueCount, 0); },
                   Reason::kValueCountInvalid,
                   {}},
        DecodeCase{"ValueCountThreeInTheLastEntry",
                   kTwo,
                   0,
                   [](BuiltImage& b) { setValue(b, 1, field::kValueCount, 3); },
                   Reason::kValueCountInvalid,
                   {}},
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
  // The three numbers are independent: what the section says, what the namespace says and what is
  // really written. Entries 0 and 1 must both be written, since the shared value array lies across
  // them.
  fixture::ImageSpec plan;
  // The plan has no API sets, so the space for the header and the written entries has to come from
  // the trailing bytes.
  plan.trailingBytes = 8 + 12 * tableEntries;
  BuiltImage built = fixture::buildImage(plan);
  const std::uint32_t base = built.layout.rawData;
  putU32(built.bytes, base, 0x41424344);
  setHeaderField(built, field::kEntryCount, entryCount);
  for (std::uint32_t i = 0; i < tableEntries; ++i) {
    // Seen from the value array at offset 12, entry 0's length 1 is the value count and its 12 the
    // importer's offset. Entry 1's 0, 1 and 12 are the importer's length, the host offset and the
    // host length. The empty importer does not matter, as a single value is a host.
    putU32(built.bytes, base + 8 + 12 * i, 0);
    putU32(built.bytes, base + 12 + 12 * i, 1);
    putU32(built.bytes, base + 16 + 12 * i, 12);
  }
  setSectionField(built, field::kSizeOfRawData, size);
  return built;
}

// Beyond the entry count the raw size does not limit the entries themselves; the image does. Their
// names, value arrays and hosts all lie in the first 32 bytes and so within the 36.
TEST(NamespaceDecodingExtent, EntriesRunningPastTheRawDataAreRead) {
  // Three entries in 36 bytes of raw data: the product equals the size, and the last entry
  // ends 8 bytes past the raw data, inside the image.
  const Decoded d = decode(selfReferentialNamespace(36, 3, 3));
  EXPECT_TRUE(d.status.ok());
  // The host's 12 bytes begin inside the header word and take in the entry count.
  EXPECT_EQ(d.map, (ApiSetMap{{u"", u"\u4243\u0341\0\0\0\u0100"s}}));
}

// 40 entries are written, far fewer than the count claims, so the reading has to end at the image
// and not at the count.
TEST(NamespaceDecodingExtent, WrappedEntryCountStopsAtTheImageEnd) {
  // 0x15555556 * 12 wraps to 8, so the count passes; the entries then run to the image end.
  const BuiltImage built = selfReferentialNamespace(36, 0x15555556, 40);
  const Decoded d = decode(built);
  EXPECT_EQ(d.status.reason, Reason::kEntryOutOfRange);
  // The failure lies at the first entry that does not fit, right behind the last one that does.
  const std::uint64_t at = d.status.offset;
  // The offset counts from the start of the image. Without the raw data's position and the 8 bytes
  // of the header it must be a multiple of the entry size, 12.
  EXPECT_EQ((at - built.layout.rawData - 8) % 12, 0u);
  EXPECT_LE(at, built.bytes.size());
  EXPECT_GT(at + 12, built.bytes.size());
}

// An alias refers to a name by its offset, and where two entries have names at one offset, the
// first in the table answers for it.
TEST(NamespaceDecodingFiling, AliasesTakeTheHostOfTheFirstEntryAtTheirOffset) {
  BuiltImage built =
      fixture::buildImage({fixture::alias(u"api-late", 1), single(u"api-host", u"h.dll"),
                           single(u"api-x", u"x.dll"), fixture::alias(u"api-early", 1)});
  // Entry 2 names the first 5 units of entry 1's name, at the same offset, which keeps entry 1.
  setEntry(built, 2, field::kNameOffset, built.layout.nameOffsets[1]);
  // Entry 2 stays an entry of its own: its text differs from api-host, so it has its own line and
  // keeps x.dll.
  setEntry(built, 2, field::kNameLength, 10);
  // Value entry 1 of an alias is never read.
  setValue(built, 3, 20 + field::kHostOffset, 0xFFFFFFFF);
  const Decoded d = decode(built);
  ASSERT_TRUE(d.status.ok()) << reasonName(d.status.reason);
  EXPECT_EQ(d.forms, (std::vector<Win7Form>{Win7Form::kAlias, Win7Form::kHost, Win7Form::kHost,
                                            Win7Form::kAlias}));
  // Both aliases lead to entry 1. api-late stands before its target in the table and api-early
  // behind it, so the target may lie on either side.
  EXPECT_EQ(d.aliases, (std::vector<std::pair<Utf16String, Utf16String>>{
                           {u"api-late", u"api-host"}, {u"api-early", u"api-host"}}));
  // Had entry 2 taken over the shared offset, both aliases would have x.dll here.
  EXPECT_EQ(d.map, (ApiSetMap{{u"api-early", u"h.dll"},
                              {u"api-h", u"x.dll"},
                              {u"api-host", u"h.dll"},
                              {u"api-late", u"h.dll"}}));
}

// Windows 7 stores an API set whose importing modules get different hosts as two values: value 0
// with an empty importer and the default host, value 1 with an importer and its host. The empty
// importer's offset is that of the next string in the pool, the next API set's name, so read as
// an alias the entry would take that API set's host.
struct ImporterFormCase {
  const char* name;
  std::function<void(BuiltImage&)> patch;  // of entry 0's value array, which lies at its end
  // The form that value 1 leads to. A value 1 that does not hold makes the entry an alias and is
  // no failure, unlike a bad host in value 0.
  Win7Form form;
  const char16_t* host;  // the table's host of api-imp
};

using test::operator<<;

class ImporterForm : public ::testing::TestWithParam<ImporterFormCase> {};

// The entry has two values in each case, so the count cannot tell the forms apart. Value 0 must
// have an empty importer, and value 1 a non-empty importer and a host that both lie within the raw
// data.
TEST_P(ImporterForm, HoldsOnlyWhenValueOneIsAnImporterWithinTheRawData) {
  fixture::ImageSpec plan;
  // api-next is needed as the place where a misread entry ends up. Its name lies at the offset in
  // value 0, so reading api-imp as an alias still resolves and shows as next.dll.
  plan.apiSets = {fixture::importerSpecific(u"api-imp", u"default.dll", u"imp.dll", u"special.dll"),
                  single(u"api-next", u"next.dll")};
  BuiltImage built = fixture::buildImage(plan);
  GetParam().patch(built);
  const Decoded d = decode(built);
  ASSERT_TRUE(d.status.ok()) << reasonName(d.status.reason);
  ASSERT_EQ(d.forms.size(), 2u);
  EXPECT_EQ(d.forms[0], GetParam().form);
  EXPECT_EQ(d.map, (ApiSetMap{{u"api-imp", GetParam().host}, {u"api-next", u"next.dll"}}));
}

// Value entry 1's fields, from the start of entry 0's value array.
constexpr std::uint32_t kImporterOffset = 20;
constexpr std::uint32_t kImporterLength = 24;
constexpr std::uint32_t kValue1HostOffset = 28;
constexpr std::uint32_t kValue1HostLength = 32;

// The two outcomes are told apart by the host: default.dll means that value 0's host was used,
// next.dll that value 0's offset was followed. Changing value 0's importer length to 2 leaves its
// offset alone, so that case resolves to api-next as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImporterForm,
    ::testing::Values(
        ImporterFormCase{"AsWindows7LaysItOut", noPatch, Win7Form::kImporterSpecific,
                         u"default.dll"},
        ImporterFormCase{"Value0NamesAnImporter", [](BuiltImage& b) { setValue(b, 0, 8, 2); },
                         Win7Form::kAlias, u"next.dll"},
        ImporterFormCase{"Value1NamesNoImporter",
                         [](BuiltImage& b) { setValue(b, 0, kImporterLength, 0); },
                         Win7Form::kAlias, u"next.dll"},
        ImporterFormCase{"ImporterEndingAtTheRawDataEnd",
                         [](BuiltImage& b) {
                           // rawSize - 2 plus 2 is exactly rawSize, the last place where an
                           // importer of one unit fits.
                           setValue(b, 0, kImporterOffset, b.layout.rawSize - 2);
                           setValue(b, 0, kImporterLength, 2);
                         },
                         Win7Form::kImporterSpecific, u"default.dll"},
        ImporterFormCase{"ImporterOnePastTheRawData",
                         [](BuiltImage& b) {
                           // The same importer one byte later ends at rawSize + 1. The status
                           // stays good and only the form changes.
                           setValue(b, 0, kImporterOffset, b.layout.rawSize - 1);
                           setValue(b, 0, kImporterLength, 2);
                         },
                         Win7Form::kAlias, u"next.dll"},
        ImporterFormCase{"ImporterOffsetPastTheRawData",
                         [](BuiltImage& b) { setValue(b, 0, kImporterOffset, 0xFFFFFFF0); },
                         Win7Form::kAlias, u"next.dll"},
        ImporterFormCase{"ImporterHostPastTheRawData",
                         [](BuiltImage& b) { setValue(b, 0, kValue1HostLength, 0xFFFFFFFF); },
                         Win7Form::kAlias, u"next.dll"},
        ImporterFormCase{"ImporterHostOffsetPastTheRawData",
                         [](BuiltImage& b) {
                           // The length is 0, so only the offset can be at fault. An empty host
                           // must also begin no later than the end of the raw data.
                           setValue(b, 0, kValue1HostOffset, b.layout.rawSize + 1);
                           setValue(b, 0, kValue1HostLength, 0);
                         },
                         Win7Form::kAlias, u"next.dll"}),
    [](const auto& info) { return std::string(info.param.name); });

// Value entry 1 must lie within the raw data: a value array in its last 35 bytes is an alias, one
// in its last 36 importer-specific.
TEST(ImporterFormExtent, ValueOneWithinTheRawData) {
  // Two values take 4 + 2 * 16 = 36 bytes. With 35 the first value, which ends at byte 20, still
  // fits, so decoding succeeds and only the form differs.
  for (const std::uint32_t room : {35u, 36u}) {
    fixture::ImageSpec plan;
    plan.apiSets = {fixture::importerSpecific(u"api-imp", u"default.dll", u"imp.dll", u"s.dll"),
                    single(u"api-next", u"next.dll")};
    plan.trailingBytes = 37;  // the raw data grows by 36; one byte of the image lies behind it
    BuiltImage built = fixture::buildImage(plan);
    // One trailing byte stays outside the raw data. With a room of 35, value 1's last byte falls
    // on it: still in the image, but behind the raw data, so this shows which of the two limits
    // counts.
    const std::uint32_t rawSize = built.layout.rawSize + 36;
    setSectionField(built, field::kSizeOfRawData, rawSize);
    // Entry 0's value array again, its last 36 - room bytes behind the raw data.
    const std::uint32_t at = rawSize - room;
    // Both positions count from the start of the raw data, hence the base in each index. The
    // copied fields keep their meaning, because the offsets in them count from the raw data too
    // and not from the array.
    for (std::uint32_t k = 0; k < 36; ++k) {
      built.bytes[built.layout.rawData + at + k] = built.bytes[built.layout.valueArrays[0] + k];
    }
    setEntry(built, 0, field::kValuesOffset, at);
    const Decoded d = decode(built);
    ASSERT_TRUE(d.status.ok()) << room << ": " << reasonName(d.status.reason);
    EXPECT_EQ(d.forms.at(0), room == 36 ? Win7Form::kImporterSpecific : Win7Form::kAlias) << room;
    EXPECT_EQ(d.map.at(u"api-imp"), room == 36 ? u"default.dll" : u"next.dll") << room;
  }
}

// An alias of an importer-specific API set takes its default host.
TEST(ImporterFormExtent, AliasOfAnImporterSpecificApiSet) {
  // The alias refers to the first entry, whose value 1 holds for particular importers only, so
  // special.dll must not appear in the table.
  const Decoded d = decode(fixture::buildImage(
      {fixture::importerSpecific(u"api-imp", u"default.dll", u"imp.dll", u"special.dll"),
       fixture::alias(u"api-alias", 0), single(u"api-next", u"next.dll")}));
  ASSERT_TRUE(d.status.ok()) << reasonName(d.status.reason);
  EXPECT_EQ(d.map, (ApiSetMap{{u"api-alias", u"default.dll"},
                              {u"api-imp", u"default.dll"},
                              {u"api-next", u"next.dll"}}));
}

// The fixture's list has no aliases: an entry with two values must be importer-specific and any
// other a plain host, so each table line is simply the spec's own host.
TEST(ImporterFormExtent, Windows7NamespaceGivesEachItsDefaultHost) {
  const std::vector<fixture::ApiSetSpec> apiSets = fixture::windows7ApiSets();
  const Decoded d = decode(fixture::buildImage(apiSets));
  ASSERT_TRUE(d.status.ok()) << reasonName(d.status.reason);
  ApiSetMap expected;
  std::size_t importerSpecific = 0;
  for (std::size_t i = 0; i < apiSets.size(); ++i) {
    expected.emplace(apiSets[i].name, apiSets[i].host);
    const bool twoValues = apiSets[i].valueCount == 2;
    importerSpecific += twoValues ? 1 : 0;
    EXPECT_EQ(d.forms.at(i), twoValues ? Win7Form::kImporterSpecific : Win7Form::kHost) << i;
  }
  // Pins the number of entries with two values. Without it the loop would also pass on a list that
  // has none.
  EXPECT_EQ(importerSpecific, 7u);
  EXPECT_EQ(d.map, expected);
  // The lookup compares units exactly, so it succeeds only if the name's capitals were kept.
  EXPECT_EQ(d.map.at(u"MS-Win-Core-Util-L1-1-0"), u"kernel32.dll");
}

// The namespace is built as usual and then moved by one byte, so its fields and strings leave the
// positions they were laid out at. The expected line is that of the unmoved image.
TEST(NamespaceDecodingFiling, ReadsFieldsAndStringsAtOddPositions) {
  BuiltImage built = fixture::buildImage([] {
    fixture::ImageSpec plan;
    plan.apiSets = {single(u"api-odd", u"odd.dll")};
    // The one byte that the end of the namespace moves into.
    plan.trailingBytes = 1;
    return plan;
  }());
  // Shift the whole namespace one byte later.
  const std::uint32_t base = built.layout.rawData;
  // Starts at the last byte, so that each byte is read before its old place is overwritten.
  for (std::uint32_t i = built.layout.rawSize; i > 0; --i) {
    built.bytes[base + i] = built.bytes[base + i - 1];
  }
  // Only the pointer changes. The size is the same, and the offsets inside the namespace count
  // from its new start.
  setSectionField(built, field::kPointerToRawData, base + 1);
  const Decoded d = decode(built);
  EXPECT_TRUE(d.status.ok());
  EXPECT_EQ(d.map, (ApiSetMap{{u"api-odd", u"odd.dll"}}));
}

// A large table, with importer-specific entries and aliases all through it.
std::u16string number(std::size_t i) {
  const std::string digits = std::to_string(i);
  // Digits have the same value as char and as char16_t, so widening them one by one is enough.
  return std::u16string(digits.begin(), digits.end());
}

// Remainders spread the three kinds evenly over the table, so any long stretch of it has some of
// each. The index in the name makes every name different.
std::vector<fixture::ApiSetSpec> manyApiSets() {
  std::vector<fixture::ApiSetSpec> apiSets;
  for (std::size_t i = 0; i < 100000; ++i) {
    const std::u16string name = u"api-ms-win-many-l" + number(i) + u"-1-0";
    // Tested before the alias rule and wins where both apply: 38 % 7 is 3 and 38 % 11 is 5, so
    // entry 38 is importer-specific.
    if (i % 7 == 3) {
      apiSets.push_back(fixture::importerSpecific(
          name, u"default.dll", u"from" + number(i) + u".dll", u"for" + number(i) + u".dll"));
    } else if (i % 11 == 5) {
      // The target is always a plain entry. It is one before the alias, or two where the one
      // before is importer-specific: entry 60 passes over 59, as 59 % 7 is 3, and refers to 58.
      // Neither can be an alias, since aliases lie at least 11 entries apart.
      apiSets.push_back(fixture::alias(name, (i - 1) % 7 == 3 ? i - 2 : i - 1));
    } else {
      apiSets.push_back(single(name, u"host" + number(i) + u".dll"));
    }
  }
  return apiSets;
}

// A namespace whose first field is not 6, so that a failure of the layout of Windows 7 and 8 is the
// one that the public calls report too.
BuiltImage asWindows7Only(std::vector<fixture::ApiSetSpec> apiSets) {
  fixture::ImageSpec plan;
  plan.apiSets = std::move(apiSets);
  plan.headerWord = 2;
  return fixture::buildImage(plan);
}

// Each entry's details point into the whole namespace's lists, in table order, as reading the
// entries one by one gives them.
TEST(NamespaceDecodingOfManyEntries, GivesEachEntryItsOwnDetails) {
  const std::vector<fixture::ApiSetSpec> apiSets = manyApiSets();
  const BuiltImage built = fixture::buildImage(apiSets);
  const Expected<ByteView> rawData = sectionRawData(built.bytes, built.layout.sectionHeader);
  ASSERT_TRUE(rawData);
  const Expected<Win7Namespace> read = readWin7Namespace(built.bytes, *rawData);
  ASSERT_TRUE(read.ok());
  const Win7Namespace& ns = *read;
  ASSERT_EQ(ns.names.size(), apiSets.size());
  ASSERT_EQ(ns.entries.size(), apiSets.size());
  std::size_t importers = 0;
  std::size_t aliases = 0;
  for (std::size_t i = 0; i < apiSets.size(); ++i) {
    SCOPED_TRACE(i);
    const fixture::ApiSetSpec& apiSet = apiSets[i];
    const Win7Entry& entry = ns.entries[i];
    ASSERT_EQ(copyText(built.bytes, ns.names[i]), apiSet.name);
    if (apiSet.aliasOf) {
      ASSERT_EQ(entry.form, Win7Form::kAlias);
      ASSERT_EQ(entry.detail, aliases++);
      const Alias& alias = ns.aliases.at(entry.detail);
      ASSERT_EQ(alias.entry, i);
      ASSERT_EQ(alias.targetOffset, built.layout.nameOffsets.at(*apiSet.aliasOf));
    } else if (apiSet.valueCount == 2) {
      ASSERT_EQ(entry.form, Win7Form::kImporterSpecific);
      ASSERT_EQ(entry.detail, importers++);
      const ValueSpan& second = ns.importers.at(entry.detail);
      ASSERT_EQ(copyText(built.bytes, second.importer), apiSet.importer);
      ASSERT_EQ(copyText(built.bytes, second.host), apiSet.importerHost);
      ASSERT_EQ(copyText(built.bytes, entry.host), apiSet.host);
    } else {
      ASSERT_EQ(entry.form, Win7Form::kHost);
      ASSERT_EQ(copyText(built.bytes, entry.host), apiSet.host);
    }
  }
  EXPECT_EQ(ns.importers.size(), importers);
  EXPECT_EQ(ns.aliases.size(), aliases);
}

// The table of so many names: its lines are every name with its host, an alias's the host of the
// entry it refers to, in order.
TEST(NamespaceDecodingOfManyEntries, GivesTheTableInOrder) {
  const std::vector<fixture::ApiSetSpec> apiSets = manyApiSets();
  const BuiltImage built = fixture::buildImage(apiSets);
  std::map<std::u16string, std::u16string> expected;
  for (const fixture::ApiSetSpec& apiSet : apiSets) {
    // For an alias this is its target's host, and one step is enough because no target is an alias
    // itself. For other entries it puts in entry 0's host, which the next line replaces.
    expected.emplace(apiSet.name, apiSets[apiSet.aliasOf.value_or(0)].host);
    if (!apiSet.aliasOf) expected[apiSet.name] = apiSet.host;
  }
  // Takes nothing but the image's bytes, so it also has to find the section by itself.
  const Expected<std::vector<Redirection>> table =
      readTable(built.bytes.data(), built.bytes.size());
  ASSERT_TRUE(table) << reasonName(table.status().reason) << " at " << table.status().offset;
  // Equal sizes are required before the two are walked side by side, since line would otherwise
  // run past the table's end.
  ASSERT_EQ(table->size(), expected.size());
  auto line = table->begin();
  // The map goes through its names in order of their units, so the table has to be sorted that way
  // too. It is not the order of the numbers: the name with l10 comes before the one with l2.
  for (const auto& [name, host] : expected) {
    ASSERT_EQ(line->name.str(), name);
    ASSERT_EQ(line->host.str(), host);
    ++line;
  }
}

// Of several failing entries, the failure reported is the first in table order, by the reader and
// by the public calls.
TEST(NamespaceDecodingOfManyEntries, FailsAtTheFirstFailingEntry) {
  const BuiltImage sound = asWindows7Only(manyApiSets());
  const Expected<ByteView> rawData = sectionRawData(sound.bytes, sound.layout.sectionHeader);
  ASSERT_TRUE(rawData);
  struct Break {
    std::size_t entry;
    std::uint32_t field;  // set to a value past the raw data
    Reason reason;
  };
  const Break name{93000, field::kNameOffset, Reason::kNameOutOfRange};
  const Break values{31000, field::kValuesOffset, Reason::kValuesOutOfRange};
  const Break first{0, field::kValuesOffset, Reason::kValuesOutOfRange};
  const Break last{99999, field::kNameOffset, Reason::kNameOutOfRange};
  for (const std::vector<Break>& breaks : std::vector<std::vector<Break>>{
           {name}, {values}, {name, values}, {last, first}, {last}, {values, values}}) {
    BuiltImage built = sound;
    std::size_t earliest = breaks.front().entry;
    Reason reason = breaks.front().reason;
    for (const Break& b : breaks) {
      setEntry(built, b.entry, b.field, built.layout.rawSize + 1);
      if (b.entry <= earliest) {
        earliest = b.entry;
        reason = b.reason;
      }
    }
    const std::uint32_t field =
        reason == Reason::kNameOutOfRange ? field::kNameOffset : field::kValuesOffset;
    SCOPED_TRACE(::testing::Message() << breaks.size() << " broken, the first " << earliest);
    const Status status = readWin7Namespace(built.bytes, *rawData).status();
    EXPECT_EQ(status.reason, reason) << reasonName(status.reason);
    EXPECT_EQ(status.offset, built.layout.entries.at(earliest) + field);
    const Expected<Table> table = readCompactTable(built.bytes.data(), built.bytes.size());
    EXPECT_EQ(table.status().reason, reason);
    EXPECT_EQ(table.status().offset, status.offset);
  }
}

// Counts that make the entries run on over the strings and value arrays, to the end of the raw
// data and, wrapped modulo 2^32, past the image: whatever they read as entries, and wherever the
// first of them fails, the reader and the public calls give the same Status.
TEST(NamespaceDecodingOfManyEntries, HostileCountsFailAlikeInEveryCall) {
  const BuiltImage sound = asWindows7Only(manyApiSets());
  // The most that the raw data holds, and two that wrap to a table's bytes and to one entry's.
  const std::uint32_t largest = sound.layout.rawSize / layout::win7::kEntrySize;
  const std::uint32_t wrapsToTable = (std::uint32_t{1} << 28) + 100000;
  const std::uint32_t wrapsToOne = (std::uint32_t{1} << 28) + 1;
  for (const std::uint32_t count : {largest, wrapsToTable, wrapsToOne}) {
    SCOPED_TRACE(count);
    BuiltImage built = sound;
    setHeaderField(built, field::kEntryCount, count);
    const Expected<ByteView> rawData = sectionRawData(built.bytes, built.layout.sectionHeader);
    ASSERT_TRUE(rawData);
    const Status expected = readWin7Namespace(built.bytes, *rawData).status();
    EXPECT_FALSE(expected.ok());
    const Expected<Schema> schema = readSchema(built.bytes.data(), built.bytes.size());
    EXPECT_EQ(schema.status().reason, expected.reason) << reasonName(schema.status().reason);
    EXPECT_EQ(schema.status().offset, expected.offset);
    const Expected<Table> table = readCompactTable(built.bytes.data(), built.bytes.size());
    EXPECT_EQ(table.status().reason, expected.reason);
    EXPECT_EQ(table.status().offset, expected.offset);
  }
}

}  // namespace
}  // namespace apiset
