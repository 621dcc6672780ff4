#include "apiset/schema.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "case_names.h"
#include "libapiset/schema_decoder.h"
#include "schema_fixture.h"

namespace apiset {
namespace {

using fixture::alias;
using fixture::BuiltImage;
using fixture::BuiltWin10Image;
using fixture::putU32;
using fixture::single;
using fixture::win10;
namespace field = fixture::field;
namespace w10 = layout::win10;

// Two entries, so that a patch to entry 1 also shows that the readers get past a sound entry 0 and
// report the position of the right one.
const std::vector<fixture::ApiSetSpec> kTwo = {single(u"api-one", u"one.dll"),
                                               single(u"api-two", u"two.dll")};

// A module whose decoding must fail, and where.
struct Broken {
  SchemaImage bytes;
  // Counted from the start of the image, not of the section's raw data, so the cases add the
  // layout's positions and not the offsets stored in the module.
  std::uint64_t offset = 0;
};

// The module is built by a function when its test runs, not when the cases are registered. A
// tableReason of kNone marks a module that readTable accepts and readSchema must still refuse.
struct FailureCase {
  const char* name;
  std::function<Broken()> build;
  Reason tableReason;   // of readTable, and so of the program
  Reason schemaReason;  // of readSchema, which reads more
};

using test::operator<<;

// In the layout of Windows 7 and 8, with Windows 7's first field: a failure with a first field of
// 6 is that of the other layout.
Broken win7(std::vector<fixture::ApiSetSpec> apiSets,
            const std::function<std::uint64_t(BuiltImage&)>& patch) {
  fixture::ImageSpec plan;
  plan.apiSets = std::move(apiSets);
  plan.headerWord = 2;
  BuiltImage b = fixture::buildImage(plan);
  // The patch runs before the bytes are moved out, because it both writes to them and reads the
  // layout to work out the expected position.
  const std::uint64_t offset = patch(b);
  return {std::move(b.bytes), offset};
}

Broken win10Module(const std::function<std::uint64_t(BuiltWin10Image&)>& patch) {
  // The second API set has two values so that a case can damage the later one, at valueArrays[1] +
  // kValueEntrySize. Damage there goes unseen by readTable and is found by readSchema.
  BuiltWin10Image b = fixture::buildWin10Image(
      {win10(u"api-a", u"a.dll"),
       fixture::Win10ApiSetSpec{u"api-b", {{u"", u"b.dll"}, {u"b.dll", u"k.dll"}}, 1}});
  const std::uint64_t offset = patch(b);
  return {std::move(b.bytes), offset};
}

class FailureReasons : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureReasons, EachFailureSaysWhatFailedAndWhere) {
  const Broken broken = GetParam().build();
  const auto table = readTable(broken.bytes.data(), broken.bytes.size());
  const auto compact = readCompactTable(broken.bytes.data(), broken.bytes.size());
  const auto schema = readSchema(broken.bytes.data(), broken.bytes.size());
  EXPECT_EQ(table.status().reason, GetParam().tableReason) << reasonName(table.status().reason);
  EXPECT_EQ(compact.status().reason, table.status().reason);
  EXPECT_EQ(compact.status().offset, table.status().offset);
  EXPECT_EQ(schema.status().reason, GetParam().schemaReason) << reasonName(schema.status().reason);
  EXPECT_EQ(schema.status().offset, broken.offset);
  // The table with importer-specific hosts reads the later values too, and so fails as the schema.
  const auto withImporters = readTableWithImporters(broken.bytes.data(), broken.bytes.size());
  EXPECT_EQ(withImporters.status().reason, schema.status().reason);
  EXPECT_EQ(withImporters.status().offset, schema.status().offset);
  if (!table.ok()) {
    EXPECT_EQ(table.status().offset, broken.offset);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, FailureReasons,
    ::testing::Values(
        FailureCase{"PeHeaderOutOfRange",
                    [] {
                      // The DOS header's last field, the 4-byte position of the PE header,
                      // occupies bytes 60 to 63. An image of 63 bytes cuts off its last byte, and
                      // the failure is placed at the start of that field.
                      return Broken{SchemaImage(63), 60};
                    },
                    Reason::kPeHeaderOutOfRange, Reason::kPeHeaderOutOfRange},
        FailureCase{"SectionHeaderOutOfRange",
                    [] {
                      BuiltImage b = fixture::buildImage(kTwo);
                      // Cuts the 40-byte section header in half. The bytes kept end just before
                      // PointerToRawData, so the reported position is both that field and the end
                      // of the image.
                      b.bytes.resize(b.layout.sectionHeader + 20);
                      return Broken{b.bytes, b.layout.sectionHeader + 20};
                    },
                    Reason::kSectionHeaderOutOfRange, Reason::kSectionHeaderOutOfRange},
        FailureCase{"SectionMissing",
                    [] {
                      // The section is complete but carries another name. The failure belongs to
                      // no single header, so it is placed at the start of the section table, two
                      // 40-byte headers before this one.
                      fixture::ImageSpec plan;
                      plan.sectionName = ".apisez";
                      plan.apiSets = kTwo;
                      BuiltImage b = fixture::buildImage(plan);
                      // The section table lies behind the optional header.
                      return Broken{b.bytes, b.layout.sectionHeader - 2 * 40};
                    },
                    Reason::kSectionMissing, Reason::kSectionMissing},
        FailureCase{"RawDataOutOfRange",
                    [] {
                      return win7(kTwo, [](BuiltImage& b) {
                        // One byte more is enough, as the raw data reaches to the end of the
                        // image. The size is what was changed, but the failure is placed at the
                        // pointer, where the range begins.
                        setSectionField(b, field::kSizeOfRawData, b.layout.rawSize + 1);
                        return b.layout.sectionHeader + field::kPointerToRawData;
                      });
                    },
                    Reason::kRawDataOutOfRange, Reason::kRawDataOutOfRange},
        FailureCase{"NamespaceTooShort",
                    [] {
                      return win7(kTwo, [](BuiltImage& b) {
                        // The header of this layout is two 32-bit fields, 8 bytes in all, so 7 is
                        // the largest size that is too short.
                        setSectionField(b, field::kSizeOfRawData, 7);
                        return b.layout.rawData;
                      });
                    },
                    Reason::kNamespaceTooShort, Reason::kNamespaceTooShort},
        FailureCase{"EntryTableOutOfRange",
                    [] {
                      return win7(kTwo, [](BuiltImage& b) {
                        // An entry takes 12 bytes. Rounding down and adding one gives the smallest
                        // count whose entries alone exceed the raw data: for 100 bytes, 100 / 12 +
                        // 1 = 9 entries need 108.
                        setHeaderField(b, field::kEntryCount, b.layout.rawSize / 12 + 1);
                        return b.layout.rawData + field::kEntryCount;
                      });
                    },
                    Reason::kEntryTableOutOfRange, Reason::kEntryTableOutOfRange},
        FailureCase{"EntryOutOfRange",
                    [] {
                      // 20 bytes of raw data at the image end: a count whose 12-fold wraps to 8,
                      // then entry 0, whose value array is the header and the entry itself.
                      BuiltImage b = fixture::buildImage(kTwo);
                      const auto base = static_cast<std::uint32_t>(b.bytes.size());
                      b.bytes.resize(base + 20);
                      putU32(b.bytes, base, 1);  // value count 1
                      // 0x15555556 * 12 is 0x100000008, which is 8 in 32 bits, so the table as a
                      // whole passes the range check. Entry 0 fills bytes 8 to 19 and is sound:
                      // its zeroed fields give an empty name and a value array at offset 0. Entry
                      // 1 would start at byte 20, the end of the raw data, and that is where the
                      // failure must be placed. A product taken in 64 bits would give
                      // kEntryTableOutOfRange instead.
                      putU32(b.bytes, base + 4, 0x15555556);
                      setSectionField(b, field::kPointerToRawData, base);
                      setSectionField(b, field::kSizeOfRawData, 20);
                      return Broken{b.bytes, base + 20};
                    },
                    Reason::kEntryOutOfRange, Reason::kEntryOutOfRange},
        FailureCase{"NameOutOfRange",
                    [] {
                      return win7(kTwo, [](BuiltImage& b) {
                        // The length is damaged, yet the failure is placed at the offset field: a
                        // string out of range is reported where its offset is stored. The largest
                        // length also shows that offset plus length must not wrap round to a small
                        // end.
                        setEntry(b, 1, field::kNameLength, 0xFFFFFFFF);
                        return b.layout.entries[1] + field::kNameOffset;
                      });
                    },
                    Reason::kNameOutOfRange, Reason::kNameOutOfRange},
        FailureCase{"ValuesOutOfRange",
                    [] {
                      return win7(kTwo, [](BuiltImage& b) {
                        // The smallest value array is a 4-byte count and one 16-byte value, 20
                        // bytes together. Starting 19 bytes before the end leaves it one byte
                        // short.
                        setEntry(b, 1, field::kValuesOffset, b.layout.rawSize - 19);
                        return b.layout.entries[1] + field::kValuesOffset;
                      });
                    },
                    Reason::kValuesOutOfRange, Reason::kValuesOutOfRange},
        FailureCase{"HostOutOfRange",
                    [] {
                      return win7(kTwo, [](BuiltImage& b) {
                        // This offset is already past the end of the raw data, so the host is out
                        // of range whatever its length.
                        setValue(b, 0, field::kHostOffset, b.layout.rawSize + 1);
                        return b.layout.valueArrays[0] + field::kHostOffset;
                      });
                    },
                    Reason::kHostOutOfRange, Reason::kHostOutOfRange},
        FailureCase{"ValueCountInvalid",
                    [] {
                      return win7(kTwo, [](BuiltImage& b) {
                        setValue(b, 1, field::kValueCount, 3);
                        return b.layout.valueArrays[1] + field::kValueCount;
                      });
                    },
                    Reason::kValueCountInvalid, Reason::kValueCountInvalid},
        FailureCase{"ReferenceMissing",
                    [] {
                      return win7({single(u"api-one", u"one.dll"), alias(u"api-alias", 0)},
                                  [](BuiltImage& b) {
                                    // An alias names its target by the offset of the target's
                                    // name. Offset 1 lies inside the header, where no API set's
                                    // name starts, so the reference matches no entry.
                                    setValue(b, 1, field::kRefNameOffset, 1);
                                    return b.layout.valueArrays[1] + field::kRefNameOffset;
                                  });
                    },
                    Reason::kAliasTargetMissing, Reason::kAliasTargetMissing},
        FailureCase{"ReferenceCycle",
                    [] {
                      // Entries 1 and 2 refer to each other, so the module is broken as built and
                      // the patch changes nothing. The cycle is reported at the first of the two
                      // aliases, entry 1.
                      return win7(
                          {single(u"api-one", u"one.dll"), alias(u"api-a", 2), alias(u"api-b", 1)},
                          [](BuiltImage& b) {
                            return b.layout.valueArrays[1] + field::kRefNameOffset;
                          });
                    },
                    Reason::kAliasCycle, Reason::kAliasCycle},
        // The layout of Windows 10 and 11: its reasons, and those of values that only
        // readSchema reads.
        FailureCase{"Win10EntryTableOutOfRange",
                    [] {
                      return win10Module([](BuiltWin10Image& b) {
                        // Entries take 24 bytes in this layout, and its header also stores where
                        // the entry table starts. The failure is therefore placed at that offset
                        // and not at the count, unlike in the older layout.
                        setHeaderField(b, w10::kCountOffset, b.layout.rawSize / 24 + 1);
                        return b.layout.rawData + w10::kEntryOffsetOffset;
                      });
                    },
                    Reason::kEntryTableOutOfRange, Reason::kEntryTableOutOfRange},
        FailureCase{"Win10HostOutOfRange",
                    [] {
                      return win10Module([](BuiltWin10Image& b) {
                        setValue(b, 0, w10::kHostLengthOffset, b.layout.rawSize + 1);
                        return b.layout.valueArrays[0] + w10::kHostOffsetOffset;
                      });
                    },
                    Reason::kHostOutOfRange, Reason::kHostOutOfRange},
        FailureCase{"Win10LaterHostOutOfRange",
                    [] {
                      return win10Module([](BuiltWin10Image& b) {
                        // The second value of the second API set. readTable succeeds on this
                        // module, so its expected reason is kNone.
                        const std::uint32_t value = b.layout.valueArrays[1] + w10::kValueEntrySize;
                        putU32(b.bytes, value + w10::kHostOffsetOffset, b.layout.rawSize + 1);
                        return value + w10::kHostOffsetOffset;
                      });
                    },
                    Reason::kNone, Reason::kHostOutOfRange},
        FailureCase{"Win10ImporterOutOfRange",
                    [] {
                      return win10Module([](BuiltWin10Image& b) {
                        const std::uint32_t value = b.layout.valueArrays[1] + w10::kValueEntrySize;
                        // As for names and hosts, a bad length is reported at the offset field of
                        // the same string.
                        putU32(b.bytes, value + w10::kImporterLengthOffset, 0xFFFFFFFF);
                        return value + w10::kImporterOffsetOffset;
                      });
                    },
                    Reason::kNone, Reason::kImporterOutOfRange}),
    [](const auto& info) { return std::string(info.param.name); });

// Positions within an image are 32-bit, so a larger one fails before any byte is read: the pages
// of the mapping are never touched.
TEST(FailureReasons, ImageOfFourGibibytesIsTooLarge) {
  // One byte over 4 GiB. Cut to 32 bits this size would be 1, so the check has to be made on the
  // full size before it is narrowed.
  const std::size_t size = (std::size_t{1} << 32) + 1;
  void* const pages =
      ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const auto* const data = static_cast<const std::uint8_t*>(pages);
  EXPECT_EQ(readTable(data, size).status().reason, Reason::kImageTooLarge);
  EXPECT_EQ(readCompactTable(data, size).status().reason, Reason::kImageTooLarge);
  EXPECT_EQ(readSchema(data, size).status().reason, Reason::kImageTooLarge);
  ::munmap(pages, size);
}

TEST(FailureReasons, EveryReasonHasAName) {
  for (int r = 0; r <= static_cast<int>(Reason::kForwarderInvalid); ++r) {
    EXPECT_STRNE(reasonName(static_cast<Reason>(r)), "unknown") << r;
  }
  EXPECT_STREQ(reasonName(static_cast<Reason>(200)), "unknown");
}

// Compares addresses and lengths, not text. Two lines are the same only if their strings are the
// same bytes of the same image, so both tables must be read from one buffer.
bool sameLine(const Redirection& a, const Redirection& b) {
  return a.name.data == b.name.data && a.name.units == b.name.units && a.host.data == b.host.data &&
         a.host.units == b.host.units;
}

// A Table is a random-access range of readTable's lines: a search, a walk backwards and each
// step of its iterators find every line where readTable's vector has it.
TEST(CompactTable, IsARandomAccessRangeOfReadTablesLines) {
  const SchemaImage image = fixture::buildImage(fixture::sampleApiSets()).bytes;
  const auto table = readTable(image.data(), image.size());
  const auto compact = readCompactTable(image.data(), image.size());
  ASSERT_TRUE(table && compact);
  const std::vector<Redirection>& lines = *table;
  const std::size_t n = lines.size();
  // The single steps at the end of the test go as far as lines[2].
  ASSERT_GE(n, 3u);
  const Table::const_iterator begin = compact->begin();
  const Table::const_iterator end = compact->end();
  ASSERT_EQ(end - begin, static_cast<std::ptrdiff_t>(n));
  // std::lower_bound passes the element first and the searched name second, so the two parameters
  // may differ in type but not change places.
  const auto before = [](const Redirection& line, const std::u16string& name) {
    return line.name.str() < name;
  };
  for (std::size_t k = 0; k < n; ++k) {
    const auto at = static_cast<std::ptrdiff_t>(k);
    // Finding line k at k needs names in strictly ascending order. If a name came twice, the
    // search for its second line would stop at the first.
    EXPECT_EQ(std::lower_bound(begin, end, lines[k].name.str(), before) - begin, at);
    EXPECT_TRUE(sameLine(begin[at], lines[k])) << k;
    EXPECT_TRUE(sameLine(*(end - (static_cast<std::ptrdiff_t>(n) - at)), lines[k])) << k;
    EXPECT_TRUE(sameLine(*(at + begin), lines[k])) << k;
  }
  std::size_t k = n;
  // k is lowered before each use, so the walk starts at line n - 1. Its final value of 0 shows
  // that the walk neither stopped early nor ran on.
  for (auto at = std::make_reverse_iterator(end); at != std::make_reverse_iterator(begin); ++at) {
    EXPECT_TRUE(sameLine(*at, lines[--k])) << k;
  }
  EXPECT_EQ(k, 0u);
  // The position goes 0, 1, 2, 1, 0: the postfix forms must give the line from before the step,
  // hence lines[0] and then lines[2], and the last step ends at begin again.
  Table::const_iterator step = begin;
  EXPECT_TRUE(sameLine(*step++, lines[0]));
  EXPECT_TRUE(sameLine(*(step += 1), lines[2]));
  EXPECT_TRUE(sameLine(*step--, lines[2]));
  EXPECT_TRUE(sameLine(*(step -= 1), lines[0]));
  EXPECT_TRUE(step == begin && step != end);
  EXPECT_TRUE(begin < end && end > begin && begin <= step && step >= begin && !(end <= begin));
}

// The values of an entry as strings: (importer, host) pairs.
using Values = std::vector<std::pair<std::u16string, std::u16string>>;
// Copies the text out, so entries are compared by content and by the order of their values. An
// empty importer marks the host that is not tied to an importer.
Values valuesOf(const Entry& entry) {
  Values values;
  for (const Value& value : entry.values)
    values.emplace_back(value.importer.str(), value.host.str());
  return values;
}

TEST(ReadSchema, GivesEveryWin10ValueFlagAndDuplicateAsWritten) {
  fixture::Win10ImageSpec plan;
  plan.version = w10::kVersion;
  // Covers what a reader might be tempted to tidy up: a repeated name, an API set without values,
  // flags up to the top bit and unpaired surrogates. The literal with \xdfff is split because the
  // b after it is a hex digit and would otherwise become part of the escape.
  plan.apiSets = {fixture::Win10ApiSetSpec{
                      u"api-io", {{u"", u"kernel32.dll"}, {u"kernel32.dll", u"kernelbase.dll"}}, 1},
                  fixture::Win10ApiSetSpec{u"api-none", {}, 0},
                  fixture::Win10ApiSetSpec{u"api-io", {{u"", u"other.dll"}}, 7},
                  fixture::Win10ApiSetSpec{u"api-\xd800"
                                           u"x",
                                           {{u"a\xdfff"
                                             u"b",
                                             u"c.dll"},
                                            {u"", u"d.dll"}},
                                           0x80000000}};
  plan.shareStrings = false;
  const BuiltWin10Image b = fixture::buildWin10Image(plan);
  const auto schema = readSchema(b.bytes.data(), b.bytes.size());
  ASSERT_TRUE(schema.ok()) << reasonName(schema.status().reason);
  EXPECT_EQ(schema->layout, Layout::kWindows10);
  EXPECT_EQ(schema->version, 6u);
  ASSERT_EQ(schema->entries.size(), plan.apiSets.size());
  for (std::size_t i = 0; i < plan.apiSets.size(); ++i) {
    const Entry& entry = schema->entries[i];
    EXPECT_EQ(entry.name.str(), plan.apiSets[i].name);
    EXPECT_EQ(entry.flags, plan.apiSets[i].flags);
    EXPECT_FALSE(entry.alias);
    Values expected;
    for (const auto& value : plan.apiSets[i].values)
      expected.emplace_back(value.importer, value.host);
    EXPECT_EQ(valuesOf(entry), expected) << i;
    // Every string points into the caller's bytes.
    EXPECT_GE(entry.name.data, b.bytes.data());
    // A unit is two bytes. The length is widened to std::size_t before it is added to the pointer.
    // The end may equal the end of the image, hence LE.
    EXPECT_LE(entry.name.data + 2 * std::size_t{entry.name.units}, b.bytes.data() + b.bytes.size());
  }
}

// The tables carry the namespace's layout and first field as readSchema reads them, also when a
// first field of 6 still reads as the layout of Windows 7 and 8.
class TableNamespace : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(TableNamespace, IsTheSchemasLayoutAndVersion) {
  const std::uint32_t version = GetParam();
  std::vector<std::uint8_t> bytes;
  if (version == 0) {
    bytes = fixture::buildWin10Image({win10(u"api-a", u"a.dll")}).bytes;
  } else {
    fixture::ImageSpec plan;
    plan.headerWord = version;
    plan.apiSets = {single(u"api-a", u"a.dll"), alias(u"api-b", 0)};
    bytes = fixture::buildImage(plan).bytes;
  }
  const auto schema = readSchema(bytes.data(), bytes.size());
  ASSERT_TRUE(schema.ok()) << reasonName(schema.status().reason);
  for (const auto& table : {readCompactTable(bytes.data(), bytes.size()),
                            readTableWithImporters(bytes.data(), bytes.size())}) {
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table->layout(), schema->layout);
    EXPECT_EQ(table->version(), schema->version);
  }
  EXPECT_EQ(schema->layout, version == 0 ? Layout::kWindows10 : Layout::kWindows7);
  EXPECT_EQ(schema->version, version == 0 ? 6u : version);
}

// 0: the layout of Windows 10 and 11; else that of Windows 7 and 8 with this first field.
INSTANTIATE_TEST_SUITE_P(Layouts, TableNamespace, ::testing::Values(0u, 2u, 4u, 6u));

TEST(ReadSchema, GivesWin7EntriesWithTheApiSetsThatAliasesReferTo) {
  fixture::ImageSpec plan;
  plan.headerWord = 2;
  // One alias refers forward, to entry 2, and the other back, to entry 1, so resolving must not
  // depend on the target having been read already. Entry 3 repeats the name of entry 1 and must
  // stay a separate entry.
  plan.apiSets = {alias(u"api-late", 2), single(u"api-dup", u"first.dll"),
                  single(u"api-host", u"h.dll"), single(u"api-dup", u"second.dll"),
                  alias(u"api-early", 1)};
  const BuiltImage b = fixture::buildImage(plan);
  const auto schema = readSchema(b.bytes.data(), b.bytes.size());
  ASSERT_TRUE(schema.ok()) << reasonName(schema.status().reason);
  EXPECT_EQ(schema->layout, Layout::kWindows7);
  EXPECT_EQ(schema->version, 2u);
  // Name, alias flag and values, in the order of the module. An alias gets one value whose host is
  // the name of the API set it refers to, not that API set's own host: api-late gives api-host,
  // not h.dll.
  const std::vector<std::tuple<std::u16string, bool, Values>> expected = {
      {u"api-late", true, {{u"", u"api-host"}}},
      {u"api-dup", false, {{u"", u"first.dll"}}},
      {u"api-host", false, {{u"", u"h.dll"}}},
      {u"api-dup", false, {{u"", u"second.dll"}}},
      {u"api-early", true, {{u"", u"api-dup"}}}};
  ASSERT_EQ(schema->entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Entry& entry = schema->entries[i];
    EXPECT_EQ(entry.name.str(), std::get<0>(expected[i]));
    EXPECT_EQ(entry.alias, std::get<1>(expected[i]));
    EXPECT_EQ(entry.flags, 0u);
    EXPECT_EQ(valuesOf(entry), std::get<2>(expected[i])) << i;
  }
}

// Windows 7's importer-specific API sets give both values; the others one.
TEST(ReadSchema, GivesWin7ImporterSpecificHostsAsTwoValues) {
  const std::vector<fixture::ApiSetSpec> apiSets = fixture::windows7ApiSets();
  const BuiltImage b = fixture::buildImage(apiSets);
  const auto schema = readSchema(b.bytes.data(), b.bytes.size());
  ASSERT_TRUE(schema.ok()) << reasonName(schema.status().reason);
  ASSERT_EQ(schema->entries.size(), apiSets.size());
  for (std::size_t i = 0; i < apiSets.size(); ++i) {
    const Entry& entry = schema->entries[i];
    EXPECT_FALSE(entry.alias) << i;
    // The general host comes first, with an empty importer, and the importer's own host follows
    // it.
    Values expected = {{u"", apiSets[i].host}};
    if (apiSets[i].valueCount == 2)
      expected.emplace_back(apiSets[i].importer, apiSets[i].importerHost);
    EXPECT_EQ(valuesOf(entry), expected) << i;
  }
}

// Entries whose value arrays overlap share the value entries, decoded once: a module of n bytes
// costs values in proportion to n, however many entries cover them.
TEST(ReadSchema, OverlappingValueArraysAreDecodedOnce) {
  std::vector<fixture::Win10ApiSetSpec> apiSets;
  fixture::Win10ApiSetSpec many{u"api-many-l1-1-0", {}};
  // Host lengths cycle through 1 to 7 units, so neighbouring values differ in text and a range
  // shifted by one value is noticed.
  for (int k = 0; k < 50; ++k)
    many.values.push_back({u"imp.exe", u"h" + std::u16string(k % 7, u'x')});
  apiSets.push_back(many);
  for (int k = 0; k < 200; ++k)
    apiSets.push_back(win10(u"api-e-l1-1-" + std::u16string(1, char16_t(u'a' + k % 26)), u"e.dll"));
  BuiltWin10Image b = fixture::buildWin10Image(apiSets);
  // Entry k > 0 covers values k % 40 to k % 40 + 10 of entry 0's array.
  const std::uint32_t array = b.layout.valueArrays[0] - b.layout.rawData;
  for (std::uint32_t k = 1; k <= 200; ++k) {
    // The field holds an offset from the raw data, which is why array was made relative to it, and
    // a value entry takes 20 bytes. The highest start is 39, so ten values end at index 48, inside
    // the 50. Entry 41, for example, starts at value 1.
    putU32(b.bytes, b.layout.entries[k] + w10::kValuesOffsetOffset, array + 20 * (k % 40));
    putU32(b.bytes, b.layout.entries[k] + w10::kValueCountOffset, 10);
  }
  const auto schema = readSchema(b.bytes.data(), b.bytes.size());
  ASSERT_TRUE(schema.ok()) << reasonName(schema.status().reason);
  // The patch leaves the e.dll values without an entry that covers them, so only entry 0's array
  // counts. Decoding each entry's range separately would give 50 + 200 * 10 = 2050 values.
  EXPECT_EQ(schema->values->size(), 50u);
  const Value* const first = schema->entries[0].values.begin();
  for (std::uint32_t k = 1; k <= 200; ++k) {
    const auto& values = schema->entries[k].values;
    ASSERT_EQ(values.size(), 10u) << k;
    // Equal addresses prove that the entry uses entry 0's decoded values, which equal text alone
    // would not.
    EXPECT_EQ(values.begin(), first + k % 40) << k;
    EXPECT_EQ(values[0].host.str(), many.values[k % 40].host) << k;
  }
  // A copy of the schema shares its values.
  const Schema copy = *schema;
  EXPECT_EQ(copy.entries[7].values.begin(), schema->entries[7].values.begin());
}

// Whether readSchema and reference, another reading of the same module, end alike: with reason,
// and when failing at offset. True when both decoded.
template <typename Reference>
bool endAlike(const Reference& reference, const Expected<Schema>& schema, Reason reason,
              std::uint64_t offset) {
  EXPECT_EQ(reference.status().reason, reason) << reasonName(reference.status().reason);
  EXPECT_EQ(schema.status().reason, reference.status().reason)
      << reasonName(schema.status().reason);
  if (!reference) {
    EXPECT_EQ(reference.status().offset, offset);
    EXPECT_EQ(schema.status().offset, offset);
    return false;
  }
  EXPECT_TRUE(schema.ok());
  return schema.ok();
}

namespace aliases {

// readSchema follows an alias's target entry by entry and tells names apart only where targets
// lead round a loop of aliases; readCompactTable tells every name apart. Each case holds the
// module, the reason both give, and the alias (by table position) that a failure names.
struct AliasCase {
  const char* name;
  std::function<Broken()> build;
  Reason reason;
  // Of a module that decodes: aliases by table position, each with the name its value gives.
  std::vector<std::pair<std::size_t, std::u16string>> referred = {};
};

using fixture::importerSpecific;

std::u16string numbered(const char* prefix, std::size_t k) {
  const std::string text = prefix + std::to_string(k);
  return std::u16string(text.begin(), text.end());
}

// With Windows 7's first field, so that a failure is not that of the other layout.
BuiltImage build7(std::vector<fixture::ApiSetSpec> apiSets) {
  fixture::ImageSpec plan;
  plan.apiSets = std::move(apiSets);
  plan.headerWord = 2;
  return fixture::buildImage(plan);
}

// A failure names the alias whose target field it gives; a success names none.
Broken aliasAt(BuiltImage& b, std::size_t entry) {
  return {b.bytes, b.layout.valueArrays[entry] + field::kRefNameOffset};
}

// Entries a and c exchange their names' fields, so the names no longer lie in table order.
void swapNames(BuiltImage& b, std::size_t a, std::size_t c) {
  for (const std::uint32_t f : {field::kNameOffset, field::kNameLength}) {
    const std::uint32_t x = loadU32(b.bytes.data() + b.layout.entries[a] + f);
    const std::uint32_t y = loadU32(b.bytes.data() + b.layout.entries[c] + f);
    putU32(b.bytes, b.layout.entries[a] + f, y);
    putU32(b.bytes, b.layout.entries[c] + f, x);
  }
}

// Two API sets and an alias of each, the names of the first two exchanged, so that they no longer
// lie in table order.
BuiltImage namesOutOfOrder() {
  BuiltImage b = build7({single(u"api-one", u"one.dll"), single(u"api-two", u"two.dll"),
                         alias(u"api-a", 0), alias(u"api-b", 2)});
  swapNames(b, 0, 1);
  return b;
}

class AliasTargets : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasTargets, FailAndResolveAsTheTableDoes) {
  const Broken module = GetParam().build();
  const auto table = readCompactTable(module.bytes.data(), module.bytes.size());
  const auto schema = readSchema(module.bytes.data(), module.bytes.size());
  if (!endAlike(table, schema, GetParam().reason, module.offset)) return;
  // Every alias's one value names an API set that the table holds, the cases' own the one named.
  std::vector<std::u16string> names;
  for (const Redirection& line : *table) names.push_back(line.name.str());
  for (std::size_t i = 0; i < schema->entries.size(); ++i) {
    const Entry& entry = schema->entries[i];
    if (!entry.alias) continue;
    ASSERT_EQ(entry.values.size(), 1u) << i;
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), entry.values[0].host.str())) << i;
  }
  for (const auto& [i, referred] : GetParam().referred) {
    ASSERT_LT(i, schema->entries.size());
    EXPECT_TRUE(schema->entries[i].alias) << i;
    EXPECT_EQ(schema->entries[i].values[0].host.str(), referred) << i;
  }
}

// A table of real size a hundred times over: a failure late in it, and long chains.
constexpr std::size_t kLarge = 70000;

INSTANTIATE_TEST_SUITE_P(
    Modules, AliasTargets,
    ::testing::Values(
        // A loop of targets whose name another entry gives a host: both aliases resolve.
        AliasCase{"LoopWhoseNameHasAHost",
                  [] {
                    BuiltImage b = build7(
                        {alias(u"api-a", 1), alias(u"api-b", 0), single(u"api-b", u"b.dll")});
                    return Broken{b.bytes, 0};
                  },
                  Reason::kNone,
                  {{0, u"api-b"}, {1, u"api-a"}}},
        // Names equal only when folded are different names: the loop stays.
        AliasCase{"LoopWhoseNameDiffersInCase",
                  [] {
                    BuiltImage b = build7(
                        {alias(u"api-a", 1), alias(u"api-b", 0), single(u"API-B", u"b.dll")});
                    return aliasAt(b, 0);
                  },
                  Reason::kAliasCycle},
        // A chain that resolves before a loop of two: the failure is the loop's first alias.
        AliasCase{"LoopAfterAChain",
                  [] {
                    BuiltImage b =
                        build7({alias(u"api-c1", 1), alias(u"api-c2", 4), alias(u"api-l1", 3),
                                alias(u"api-l2", 2), single(u"api-end", u"end.dll")});
                    return aliasAt(b, 2);
                  },
                  Reason::kAliasCycle},
        // Two entries at one name offset: the first is the target, an alias in a loop, whose
        // name the second gives a host.
        AliasCase{"TargetSharesItsOffsetWithAHost",
                  [] {
                    BuiltImage b = build7(
                        {alias(u"api-a", 2), single(u"api-x", u"x.dll"), alias(u"api-b", 0)});
                    for (const std::uint32_t f : {field::kNameOffset, field::kNameLength}) {
                      putU32(b.bytes, b.layout.entries[1] + f,
                             loadU32(b.bytes.data() + b.layout.entries[0] + f));
                    }
                    return Broken{b.bytes, 0};
                  },
                  Reason::kNone,
                  {{0, u"api-b"}, {2, u"api-a"}}},
        // Aliases each referring to the entry before it, mixed with importer-specific entries
        // whose second values sit between the others'.
        AliasCase{"LargeChainBackwards",
                  [] {
                    std::vector<fixture::ApiSetSpec> apiSets = {single(u"api-0", u"0.dll")};
                    for (std::size_t k = 1; k < kLarge; ++k) {
                      apiSets.push_back(k % 3 == 0 ? importerSpecific(numbered("api-", k), u"h.dll",
                                                                      numbered("imp", k) + u".dll",
                                                                      u"i.dll")
                                                   : alias(numbered("api-", k), k - 1));
                    }
                    BuiltImage b = build7(apiSets);
                    return Broken{b.bytes, 0};
                  },
                  Reason::kNone,
                  {{1, u"api-0"}, {4, u"api-3"}, {kLarge - 2, numbered("api-", kLarge - 3)}}},
        // Aliases each referring to the entry after it, the run broken at every 50th by a
        // target at the table's start; after the first few thousand entries no alias at all,
        // then importer-specific entries alone: the lists as read grow and shrink unevenly.
        AliasCase{"LargeChainForwardsBrokenByFarTargets",
                  [] {
                    std::vector<fixture::ApiSetSpec> apiSets = {single(u"api-0", u"0.dll")};
                    for (std::size_t k = 1; k < kLarge; ++k) {
                      if (k >= 3000) {
                        apiSets.push_back(
                            k % 2 == 0 ? single(numbered("api-", k), u"s.dll")
                                       : importerSpecific(numbered("api-", k), u"h.dll",
                                                          numbered("imp", k) + u".dll", u"i.dll"));
                      } else {
                        apiSets.push_back(alias(numbered("api-", k), k % 50 == 0 ? 0 : k + 1));
                      }
                    }
                    BuiltImage b = build7(apiSets);
                    return Broken{b.bytes, 0};
                  },
                  Reason::kNone,
                  {{1, u"api-2"}, {50, u"api-0"}, {51, u"api-52"}, {2999, u"api-3000"}}},
        // A long run of targets after their aliases, then a loop of two: one target before its
        // alias, so the targets alone cannot show that all resolve; the loop is the failure.
        AliasCase{"LargeChainForwardsThenALoop",
                  [] {
                    std::vector<fixture::ApiSetSpec> apiSets;
                    for (std::size_t k = 0; k < kLarge; ++k) {
                      apiSets.push_back(alias(numbered("api-", k), k + 1));
                    }
                    apiSets.push_back(single(u"api-end", u"end.dll"));
                    apiSets.push_back(alias(u"api-l1", kLarge + 2));
                    apiSets.push_back(alias(u"api-l2", kLarge + 1));
                    BuiltImage b = build7(apiSets);
                    return aliasAt(b, kLarge + 1);
                  },
                  Reason::kAliasCycle},
        AliasCase{"LargeChainWhoseLastTargetIsMissing",
                  [] {
                    std::vector<fixture::ApiSetSpec> apiSets;
                    for (std::size_t k = 0; k < kLarge; ++k) {
                      apiSets.push_back(alias(numbered("api-", k), k + 1));
                    }
                    apiSets.push_back(single(u"api-end", u"end.dll"));
                    BuiltImage b = build7(apiSets);
                    putU32(b.bytes, b.layout.valueArrays[kLarge - 1] + field::kRefNameOffset, 1);
                    return aliasAt(b, kLarge - 1);
                  },
                  Reason::kAliasTargetMissing},
        // Names out of table order, found through their offsets all the same.
        AliasCase{"NamesOutOfOrder",
                  [] {
                    BuiltImage b = namesOutOfOrder();
                    return Broken{b.bytes, 0};
                  },
                  Reason::kNone,
                  {{2, u"api-one"}, {3, u"api-a"}}},
        AliasCase{"NamesOutOfOrderTargetBeyondThem",
                  [] {
                    BuiltImage b = namesOutOfOrder();
                    putU32(b.bytes, b.layout.valueArrays[3] + field::kRefNameOffset,
                           b.layout.rawSize - 2);
                    return aliasAt(b, 3);
                  },
                  Reason::kAliasTargetMissing},
        AliasCase{"NamesOutOfOrderTargetBetweenThem",
                  [] {
                    BuiltImage b = namesOutOfOrder();
                    putU32(b.bytes, b.layout.valueArrays[2] + field::kRefNameOffset,
                           b.layout.nameOffsets[1] + 2);
                    return aliasAt(b, 2);
                  },
                  Reason::kAliasTargetMissing}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace aliases

namespace win10values {

// readSchema reads the value entries where the arrays lie when they follow one another in table
// order, and as readWin10Values takes them otherwise; readTableWithImporters always takes them
// so. Each case: the module, with the offset that a failure gives, and the reason all give.
struct Win10ValuesCase {
  const char* name;
  std::function<Broken()> build;
  Reason reason;
};

constexpr std::size_t kLarge = 70000;

// n API sets of two values each: a default host and one for an importer.
std::vector<fixture::Win10ApiSetSpec> twoValued(std::size_t n) {
  std::vector<fixture::Win10ApiSetSpec> apiSets;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string name = "api-ms-win-v" + std::to_string(k) + "-l1-1-0";
    const std::string importer = "imp" + std::to_string(k % 97) + ".dll";
    apiSets.push_back({std::u16string(name.begin(), name.end()),
                       {{u"", k % 2 ? u"odd.dll" : u"even.dll"},
                        {std::u16string(importer.begin(), importer.end()), u"special.dll"}}});
  }
  return apiSets;
}

// Value v of entry i's array, at field.
std::uint32_t valueField(const BuiltWin10Image& b, std::size_t i, std::uint32_t v,
                         std::uint32_t field) {
  return b.layout.valueArrays[i] + w10::kValueEntrySize * v + field;
}

Broken breakValue(std::size_t n,
                  const std::vector<std::tuple<std::size_t, std::uint32_t, bool>>& at) {
  BuiltWin10Image b = fixture::buildWin10Image(twoValued(n));
  // Each (entry, value, importer): that string's length made to reach past the raw data.
  for (const auto& [i, v, importer] : at) {
    putU32(b.bytes,
           valueField(b, i, v, importer ? w10::kImporterLengthOffset : w10::kHostLengthOffset),
           0xFFFFFFF0);
  }
  const auto& [i, v, importer] = at.front();
  return {b.bytes,
          valueField(b, i, v, importer ? w10::kImporterOffsetOffset : w10::kHostOffsetOffset)};
}

// Four API sets of two values whose first and last entries view each other's arrays, which so
// lie out of table order.
BuiltWin10Image arraysSwapped() {
  BuiltWin10Image b = fixture::buildWin10Image(twoValued(4));
  const std::uint32_t first = b.layout.entries[0] + w10::kValuesOffsetOffset;
  const std::uint32_t last = b.layout.entries[3] + w10::kValuesOffsetOffset;
  const std::uint32_t a = loadU32(b.bytes.data() + first);
  putU32(b.bytes, first, loadU32(b.bytes.data() + last));
  putU32(b.bytes, last, a);
  return b;
}

class Win10ValueEntries : public ::testing::TestWithParam<Win10ValuesCase> {};

TEST_P(Win10ValueEntries, FailAndDecodeAsTheValuesAreTaken) {
  const Broken module = GetParam().build();
  const auto taken = readTableWithImporters(module.bytes.data(), module.bytes.size());
  const auto schema = readSchema(module.bytes.data(), module.bytes.size());
  if (!endAlike(taken, schema, GetParam().reason, module.offset)) return;
  // Each API set's importer-specific hosts, as the table gives them for its line, are its entry's
  // values after the first.
  std::vector<std::pair<std::u16string, Values>> byName;
  for (const Entry& entry : schema->entries) {
    Values rest = valuesOf(entry);
    if (!rest.empty()) rest.erase(rest.begin());
    byName.emplace_back(entry.name.str(), rest);
  }
  std::sort(byName.begin(), byName.end());
  ASSERT_EQ(taken->size(), byName.size());
  for (std::size_t k = 0; k < taken->size(); ++k) {
    Values importers;
    for (std::size_t v = 0; v < taken->importers(k).size(); ++v) {
      const Value value = taken->importers(k)[v];
      importers.emplace_back(value.importer.str(), value.host.str());
    }
    EXPECT_EQ((*taken)[k].name.str(), byName[k].first) << k;
    EXPECT_EQ(importers, byName[k].second) << k;
  }
}

// Every entry's values as written, the arrays in table order.
TEST(Win10ValueEntries, LargeTableInTableOrderGivesEveryValueAsWritten) {
  const std::vector<fixture::Win10ApiSetSpec> apiSets = twoValued(kLarge);
  const BuiltWin10Image b = fixture::buildWin10Image(apiSets);
  const auto schema = readSchema(b.bytes.data(), b.bytes.size());
  ASSERT_TRUE(schema.ok()) << reasonName(schema.status().reason);
  ASSERT_EQ(schema->entries.size(), apiSets.size());
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < apiSets.size(); ++i) {
    Values expected;
    for (const fixture::Win10Value& value : apiSets[i].values) {
      expected.emplace_back(value.importer, value.host);
    }
    const Entry& entry = schema->entries[i];
    if (entry.name.str() != apiSets[i].name || valuesOf(entry) != expected) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(schema->values->size(), 2 * kLarge);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, Win10ValueEntries,
    ::testing::Values(
        Win10ValuesCase{"FirstValuesImporter",
                        [] {
                          return breakValue(3, {{0, 0, true}});
                        },
                        Reason::kImporterOutOfRange},
        // A value's importer is tested before its host.
        Win10ValuesCase{"ImporterBeforeHost",
                        [] {
                          return breakValue(3, {{1, 1, true}, {1, 1, false}});
                        },
                        Reason::kImporterOutOfRange},
        Win10ValuesCase{"LateValueOfTheLastEntry",
                        [] {
                          return breakValue(kLarge, {{kLarge - 1, 1, false}});
                        },
                        Reason::kHostOutOfRange},
        // Failures early, midway and late: the first in table order is given.
        Win10ValuesCase{"FailuresEarlyMidwayAndLate",
                        [] {
                          return breakValue(
                              kLarge,
                              {{10, 1, false}, {kLarge - 5, 1, true}, {kLarge / 2, 0, true}});
                        },
                        Reason::kHostOutOfRange},
        // Arrays out of table order are taken by offset: the failure is still the first in
        // table order.
        Win10ValuesCase{"ArraysOutOfTableOrder",
                        [] {
                          BuiltWin10Image b = arraysSwapped();
                          // Entry 0 now views entry 3's array, whose host is broken, and entry 3
                          // entry 0's, whose importer is.
                          putU32(b.bytes, valueField(b, 3, 1, w10::kHostLengthOffset), 0xFFFFFFF0);
                          putU32(b.bytes, valueField(b, 0, 1, w10::kImporterLengthOffset),
                                 0xFFFFFFF0);
                          return Broken{b.bytes, valueField(b, 3, 1, w10::kHostOffsetOffset)};
                        },
                        Reason::kHostOutOfRange},
        Win10ValuesCase{"ArraysOutOfTableOrderDecode",
                        [] {
                          BuiltWin10Image b = arraysSwapped();
                          return Broken{b.bytes, 0};
                        },
                        Reason::kNone},
        // Entries without values between those with: their arrays are empty views.
        Win10ValuesCase{"EntriesWithoutValues",
                        [] {
                          BuiltWin10Image b = fixture::buildWin10Image(twoValued(kLarge));
                          for (std::size_t i = 0; i < kLarge; i += 3) {
                            putU32(b.bytes, b.layout.entries[i] + w10::kValueCountOffset, 0);
                          }
                          return Broken{b.bytes, 0};
                        },
                        Reason::kNone}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace win10values
}  // namespace
}  // namespace apiset
