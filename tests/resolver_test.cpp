#include "apiset/resolver.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "case_names.h"
#include "libapiset/schema_layout.h"
#include "schema_fixture.h"

namespace apiset {
namespace {

using fixture::BuiltWin10Image;
using fixture::putU32;
using fixture::win10;
namespace w10 = layout::win10;

// What a query must give: a host, or why there is none.
struct Answer {
  // Unset in the failure answers, and then the comparison looks at the reason alone.
  std::optional<std::u16string> host;
  Unresolved why = Unresolved::kNone;
};
Answer host(std::u16string h) { return {std::move(h), Unresolved::kNone}; }
const Answer kNotApiSetName{std::nullopt, Unresolved::kNotApiSetName};
const Answer kNoSuchApiSet{std::nullopt, Unresolved::kNoSuchApiSet};
const Answer kNoHost{std::nullopt, Unresolved::kNoHost};

struct Query {
  const char* name;  // of the case
  std::u16string apiSet;
  // May be a bare file name or a full path; empty stands for no importer, which gets the default
  // host.
  std::u16string importer;
  Answer answer;
};

::testing::AssertionResult gives(const Resolver& resolver, const Query& q) {
  const Resolution r = resolver.resolve(q.apiSet, q.importer);
  // The reason is compared first, so a wrong kind of answer is reported by name before any host is
  // looked at.
  if (r.why != q.answer.why) {
    return ::testing::AssertionFailure()
           << "gives " << unresolvedName(r.why) << ", not " << unresolvedName(q.answer.why);
  }
  if (q.answer.host && r.host.str() != *q.answer.host) {
    return ::testing::AssertionFailure() << "gives another host";
  }
  return ::testing::AssertionSuccess();
}

// The value with an empty importer is the default host. "api-ms-win-imp" lists impa.dll twice, and
// its query expects a.dll, so the first match wins; impb.dll has an empty host, which must give no
// host instead of falling back to default.dll. The forward entry's host is itself an API set name,
// to show that resolving stops after one step.
std::vector<fixture::Win10ApiSetSpec> win10ApiSets() {
  return {
      {u"api-ms-win-core-file-l1-2-4", {{u"", u"kernelbase.dll"}}},
      {u"api-ms-win-core-processthreads-l1-1-3", {{u"", u"kernel32.dll"}}},
      {u"ext-ms-win-empty-l1-1-0", {{u"", u""}}},
      {u"api-ms-win-novalues-l1-1-0", {}},
      {u"api-ms-win-imp-l1-1-0",
       {{u"", u"default.dll"},
        {u"impa.dll", u"a.dll"},
        {u"impb.dll", u""},
        {u"impa.dll", u"second.dll"}}},
      {u"api-ms-win-\u00c9-l1-1-0", {{u"", u"e.dll"}}},
      {u"api-ms-win-k-l1-1-0", {{u"", u"k.dll"}}},
      {u"api-ms-win-forward-l1-1-0", {{u"", u"api-ms-win-core-file-l1-2-4.dll"}}},
  };
}

using test::operator<<;
using namespace std::string_literals;

class Win10Resolution : public ::testing::TestWithParam<Query> {};

TEST_P(Win10Resolution, AnswersAsTheLoader) {
  const BuiltWin10Image built = fixture::buildWin10Image(win10ApiSets());
  const auto resolver = Resolver::make(built.bytes.data(), built.bytes.size());
  ASSERT_TRUE(resolver) << reasonName(resolver.status().reason);
  EXPECT_TRUE(gives(*resolver, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Win10Resolution,
    ::testing::Values(
        Query{"Exact", u"api-ms-win-core-file-l1-2-4.dll", u"", host(u"kernelbase.dll")},
        Query{"UpperCase", u"API-MS-WIN-CORE-FILE-L1-2-4.DLL", u"", host(u"kernelbase.dll")},
        Query{"WithoutDll", u"api-ms-win-core-file-l1-2-4", u"", host(u"kernelbase.dll")},
        Query{"LowerLastNumber", u"api-ms-win-core-file-l1-2-0.dll", u"", host(u"kernelbase.dll")},
        Query{"HigherLastNumber", u"api-ms-win-core-file-l1-2-9", u"", host(u"kernelbase.dll")},
        Query{"AnySuffixAfterTheLastHyphen", u"api-ms-win-core-file-l1-2-x.exe", u"",
              host(u"kernelbase.dll")},
        Query{"OtherMiddleNumber", u"api-ms-win-core-file-l1-1-4.dll", u"", kNoSuchApiSet},
        Query{"OtherLevel", u"api-ms-win-core-file-l2-2-4.dll", u"", kNoSuchApiSet},
        Query{"KeyWithoutItsLastPart", u"api-ms-win-core-file-l1.dll", u"", kNoSuchApiSet},
        Query{"PrefixOnly", u"api-", u"", kNoSuchApiSet},
        Query{"BackslashInTheName", u"C:\\api-ms-win-core-file-l1-2-4.dll", u"", kNotApiSetName},
        Query{"SlashInTheName", u"api-ms-win-core-file-l1-2-4/x.dll", u"", kNotApiSetName},
        Query{"OrdinaryModule", u"kernel32.dll", u"", kNotApiSetName},
        Query{"NoPrefix", u"ms-win-core-file-l1-2-4.dll", u"", kNotApiSetName},
        Query{"ExtPrefixInUpperCase", u"EXT-MS-WIN-EMPTY-L1-1-0", u"", kNoHost},
        Query{"EmptyHost", u"ext-ms-win-empty-l1-1-0.dll", u"", kNoHost},
        Query{"NoValues", u"api-ms-win-novalues-l1-1-0.dll", u"", kNoHost},
        Query{"NoImporter", u"api-ms-win-imp-l1-1-0.dll", u"", host(u"default.dll")},
        Query{"ImporterOfItsOwn", u"api-ms-win-imp-l1-1-0.dll", u"impa.dll", host(u"a.dll")},
        Query{"ImporterPathAndCase", u"api-ms-win-imp-l1-1-0.dll", u"C:\\Apps/sub\\IMPA.DLL",
              host(u"a.dll")},
        Query{"ImporterNameIsWhole", u"api-ms-win-imp-l1-1-0.dll", u"impa", host(u"default.dll")},
        Query{"OtherImporter", u"api-ms-win-imp-l1-1-0.dll", u"other.exe", host(u"default.dll")},
        Query{"ImporterWithAnEmptyHost", u"api-ms-win-imp-l1-1-0.dll", u"impb.dll", kNoHost},
        Query{"ImporterOnADefaultOnlyApiSet", u"api-ms-win-core-file-l1-2-4", u"impa.dll",
              host(u"kernelbase.dll")},
        Query{"NonAsciiIsNotFolded", u"api-ms-win-\u00e9-l1-1-0.dll", u"", kNoSuchApiSet},
        Query{"NonAsciiAsStored", u"api-ms-win-\u00c9-l1-1-0.dll", u"", host(u"e.dll")},
        Query{"KelvinSignIsNotK", u"api-ms-win-\u212a-l1-1-0.dll", u"", kNoSuchApiSet},
        // A name, and an importer, end at the first NUL, as the C string that the loader takes.
        Query{"NameEndsAtItsFirstNul", u"api-ms-win-core-processthreads-l1-1-3\0-x.dll"s, u"",
              host(u"kernel32.dll")},
        Query{"NulBeforeTheLastHyphen", u"api-ms-win-core-file-l1-2\0-4.dll"s, u"", kNoSuchApiSet},
        Query{"SeparatorAfterTheNul", u"api-ms-win-core-file-l1-2-4\0\\x.dll"s, u"",
              host(u"kernelbase.dll")},
        Query{"NulFirst", u"\0api-ms-win-core-file-l1-2-4.dll"s, u"", kNotApiSetName},
        Query{"ImporterEndsAtItsFirstNul", u"api-ms-win-imp-l1-1-0.dll", u"impa.dll\0x.exe"s,
              host(u"a.dll")},
        Query{"HostIsNotResolvedAgain", u"api-ms-win-forward-l1-1-0", u"",
              host(u"api-ms-win-core-file-l1-2-4.dll")}),
    [](const auto& info) { return std::string(info.param.name); });

// The hash entry at place k of a built module.
std::uint32_t hashEntry(const BuiltWin10Image& b, std::uint32_t k) {
  // The table's offset is relative to the raw data, so both are added to get a position in the
  // bytes. An entry is 8 bytes: the hash at +0 and the index of its API set at +4.
  return b.layout.rawData + b.layout.hashTable + w10::kHashEntrySize * k;
}

// The lookup goes through the module's hash table, as the loader's does, not a search of names.
TEST(Win10ResolutionHashTable, ABrokenTableGivesWhatItsSearchFinds) {
  const std::vector<fixture::Win10ApiSetSpec> apiSets = {win10(u"api-a-l1-1-0", u"a.dll"),
                                                         win10(u"api-b-l1-1-0", u"b.dll"),
                                                         win10(u"api-c-l1-1-0", u"c.dll")};
  const auto resolvable = [](const BuiltWin10Image& b) {
    const auto resolver = Resolver::make(b.bytes.data(), b.bytes.size());
    EXPECT_TRUE(resolver) << reasonName(resolver.status().reason);
    std::u16string found;
    for (const char16_t* name : {u"api-a-l1-1-0", u"api-b-l1-1-0", u"api-c-l1-1-0"}) {
      const bool resolved = static_cast<bool>(resolver->resolve(name));
      found += resolved ? u'y' : u'n';
      // The API set named is the entry found, through the sorted table's slots or the search.
      EXPECT_EQ(resolver->apiSet(name).str(), resolved ? name : u"") << found.size();
    }
    return found;
  };
  EXPECT_EQ(resolvable(fixture::buildWin10Image(apiSets)), u"yyy");
  {
    // Hash entries 0 and 2 swapped: the search for either finds the middle one, turns the wrong
    // way and misses; only the middle entry is found.
    BuiltWin10Image b = fixture::buildWin10Image(apiSets);
    for (std::uint32_t field = 0; field < 8; ++field) {
      std::swap(b.bytes[hashEntry(b, 0) + field], b.bytes[hashEntry(b, 2) + field]);
    }
    std::u16string expected = u"nnn";
    expected[loadU32(b.bytes.data() + hashEntry(b, 1) + 4)] = u'y';
    EXPECT_EQ(resolvable(b), expected);
  }
  {
    // A wrong hash: that entry is never found, whatever its name.
    BuiltWin10Image b = fixture::buildWin10Image(apiSets);
    const std::uint32_t entryOfLast = loadU32(b.bytes.data() + hashEntry(b, 2) + 4);
    putU32(b.bytes, hashEntry(b, 2), 0xFFFFFFFF);
    const std::u16string found = resolvable(b);
    EXPECT_EQ(found[entryOfLast], u'n');
    EXPECT_EQ(std::count(found.begin(), found.end(), u'y'), 2);
  }
  {
    // A wrong factor: no key hashes as stored.
    BuiltWin10Image b = fixture::buildWin10Image(apiSets);
    putU32(b.bytes, b.layout.rawData + w10::kHashFactorOffset, 37);
    EXPECT_EQ(resolvable(b), u"nnn");
  }
}

// With a factor of 1 the hash is the sum of the units, so "ab" and "ba" collide: the search lands
// on one of the two entries, and the other's key, compared with that entry's name, is not found.
TEST(Win10ResolutionHashTable, CollidingKeysFindTheEntryTheSearchLandsOn) {
  fixture::Win10ImageSpec plan;
  // The keys hold the same letters in another order: 'a' + 'b' is 97 + 98 = 195 either way, so the
  // sums are equal.
  plan.apiSets = {win10(u"api-ab-l1-1-0", u"ab.dll"), win10(u"api-ba-l1-1-0", u"ba.dll")};
  plan.hashFactor = 1;
  const BuiltWin10Image b = fixture::buildWin10Image(plan);
  const auto resolver = Resolver::make(b.bytes.data(), b.bytes.size());
  ASSERT_TRUE(resolver);
  // With two entries the search starts at place (0 + 1) / 2 = 0. Which API set sits there depends
  // on how the builder ordered equal hashes, so its index is read from the image.
  const std::uint32_t landed = loadU32(b.bytes.data() + hashEntry(b, 0) + 4);
  EXPECT_EQ(resolver->resolve(landed == 0 ? u"api-ab-l1-1-0" : u"api-ba-l1-1-0").why,
            Unresolved::kNone);
  // Equal hashes end the search at once; the neighbouring entry with the same hash is not tried.
  EXPECT_EQ(resolver->resolve(landed == 0 ? u"api-ba-l1-1-0" : u"api-ab-l1-1-0").why,
            Unresolved::kNoSuchApiSet);
}

// A hash table that does not lie within the raw data cannot make a Resolver; the table and the
// schema are read all the same.
TEST(Win10ResolutionHashTable, OutOfRangeCannotMakeAResolver) {
  const std::vector<fixture::Win10ApiSetSpec> apiSets = {win10(u"api-a-l1-1-0", u"a.dll"),
                                                         win10(u"api-b-l1-1-0", u"b.dll")};
  for (const auto& [name, shortfall, reason] :
       {std::tuple{"TablePastTheRawData", 15u, Reason::kHashTableOutOfRange},
        std::tuple{"TableEndingAtTheRawDataEnd", 16u, Reason::kNone}}) {
    BuiltWin10Image b = fixture::buildWin10Image(apiSets);
    putU32(b.bytes, b.layout.rawData + w10::kHashOffsetOffset, b.layout.rawSize - shortfall);
    EXPECT_EQ(Resolver::make(b.bytes.data(), b.bytes.size()).status().reason, reason) << name;
    EXPECT_TRUE(readTable(b.bytes.data(), b.bytes.size())) << name;
  }
}

// One field out of range: the lookups that stay in range are answered, as Wine's loader answers
// them, and those that would read past the raw data are not (Wine's faults there). Entry 1 is
// "api-b" with an importer of its own.
struct OutOfRange {
  const char* name;
  void (*patch)(BuiltWin10Image&);
  Answer a, b, bForImpa, bForImpb;
  Answer c = host(u"c.dll");
};

class Win10ResolutionOutOfRange : public ::testing::TestWithParam<OutOfRange> {};

TEST_P(Win10ResolutionOutOfRange, AnswersTheLookupsThatStayInRange) {
  BuiltWin10Image b =
      fixture::buildWin10Image({win10(u"api-a-l1-1-0", u"a.dll"),
                                {u"api-b-l1-1-0", {{u"", u"b.dll"}, {u"impa.dll", u"ba.dll"}}},
                                win10(u"api-c-l1-1-0", u"c.dll")});
  GetParam().patch(b);
  const auto resolver = Resolver::make(b.bytes.data(), b.bytes.size());
  ASSERT_TRUE(resolver) << reasonName(resolver.status().reason);
  EXPECT_TRUE(gives(*resolver, {"a", u"api-a-l1-1-0.dll", u"", GetParam().a}));
  EXPECT_TRUE(gives(*resolver, {"b", u"api-b-l1-1-0.dll", u"", GetParam().b}));
  EXPECT_TRUE(gives(*resolver, {"b", u"api-b-l1-1-0.dll", u"impa.dll", GetParam().bForImpa}));
  EXPECT_TRUE(gives(*resolver, {"b", u"api-b-l1-1-0.dll", u"impb.dll", GetParam().bForImpb}));
  EXPECT_TRUE(gives(*resolver, {"c", u"api-c-l1-1-0.dll", u"impb.dll", GetParam().c}));
}

const Answer kOutOfRange{std::nullopt, Unresolved::kOutOfRange};

// The position of a field of entry 1, and of its value entry j.
std::uint32_t entryField(const BuiltWin10Image& b, std::uint32_t field) {
  return b.layout.entries[1] + field;
}
std::uint32_t valueField(const BuiltWin10Image& b, std::uint32_t j, std::uint32_t field) {
  return b.layout.valueArrays[1] + w10::kValueEntrySize * j + field;
}
// The hash table's row of entry 1.
std::uint32_t rowOfB(const BuiltWin10Image& b) {
  for (std::uint32_t k = 0;; ++k) {
    if (loadU32(b.bytes.data() + hashEntry(b, k) + 4) == 1) return hashEntry(b, k);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Win10ResolutionOutOfRange,
    ::testing::Values(
        // A key of another length is told apart without reading the name.
        OutOfRange{"HashedLengthPastTheRawData",
                   [](BuiltWin10Image& b) {
                     putU32(b.bytes, entryField(b, w10::kHashedLengthOffset), b.layout.rawSize);
                   },
                   host(u"a.dll"), kNoSuchApiSet, kNoSuchApiSet, kNoSuchApiSet},
        OutOfRange{"NamePastTheRawData",
                   [](BuiltWin10Image& b) {
                     putU32(b.bytes, entryField(b, w10::kNameOffsetOffset), b.layout.rawSize - 2);
                   },
                   host(u"a.dll"), kOutOfRange, kOutOfRange, kOutOfRange},
        // The record there would be read as an entry: past the table, it is none.
        OutOfRange{"EntryIndexJustPastTheEntries",
                   [](BuiltWin10Image& b) { putU32(b.bytes, rowOfB(b) + 4, 3); }, host(u"a.dll"),
                   kOutOfRange, kOutOfRange, kOutOfRange},
        OutOfRange{"EntryIndexFarPastTheRawData",
                   [](BuiltWin10Image& b) { putU32(b.bytes, rowOfB(b) + 4, 0x7FFFFFFF); },
                   host(u"a.dll"), kOutOfRange, kOutOfRange, kOutOfRange},
        // Value 0 and the importer's value lie in range; the search for another goes past.
        OutOfRange{"ValueCountPastTheRawData",
                   [](BuiltWin10Image& b) {
                     putU32(b.bytes, entryField(b, w10::kValueCountOffset), 0x10000000);
                   },
                   host(u"a.dll"), host(u"b.dll"), host(u"ba.dll"), kOutOfRange},
        OutOfRange{"ValuesPastTheRawData",
                   [](BuiltWin10Image& b) {
                     putU32(b.bytes, entryField(b, w10::kValuesOffsetOffset), b.layout.rawSize);
                   },
                   host(u"a.dll"), kOutOfRange, kOutOfRange, kOutOfRange},
        OutOfRange{"NoValuesPastTheRawData",
                   [](BuiltWin10Image& b) {
                     putU32(b.bytes, entryField(b, w10::kValuesOffsetOffset), 0xFFFFFFF0);
                     putU32(b.bytes, entryField(b, w10::kValueCountOffset), 0);
                   },
                   host(u"a.dll"), kNoHost, kNoHost, kNoHost},
        OutOfRange{"DefaultHostPastTheRawData",
                   [](BuiltWin10Image& b) {
                     putU32(b.bytes, valueField(b, 0, w10::kHostLengthOffset), b.layout.rawSize);
                   },
                   host(u"a.dll"), kOutOfRange, host(u"ba.dll"), kOutOfRange},
        OutOfRange{"ImporterPastTheRawData",
                   [](BuiltWin10Image& b) {
                     putU32(b.bytes, valueField(b, 1, w10::kImporterOffsetOffset), 0xFFFFFFF0);
                   },
                   host(u"a.dll"), host(u"b.dll"), kOutOfRange, kOutOfRange},
        OutOfRange{"EntryTablePastTheRawData",
                   [](BuiltWin10Image& b) {
                     putU32(b.bytes, b.layout.rawData + w10::kEntryOffsetOffset, b.layout.rawSize);
                   },
                   kOutOfRange, kOutOfRange, kOutOfRange, kOutOfRange, kOutOfRange}),
    [](const auto& info) { return std::string(info.param.name); });

// The hashed length is in bytes: an odd one is no whole number of units, and no key matches it,
// neither the units it covers nor those it covers in part.
TEST(Win10ResolutionHashedLength, AnOddOneNeverMatches) {
  for (const int change : {1, -1}) {
    BuiltWin10Image b = fixture::buildWin10Image(
        {win10(u"api-a-l1-1-0", u"a.dll"), win10(u"api-b-l1-1-0", u"b.dll")});
    const std::uint32_t field = b.layout.entries[0] + w10::kHashedLengthOffset;
    putU32(b.bytes, field, loadU32(b.bytes.data() + field) + change);
    const auto resolver = Resolver::make(b.bytes.data(), b.bytes.size());
    ASSERT_TRUE(resolver);
    EXPECT_EQ(resolver->resolve(u"api-a-l1-1-0.dll").why, Unresolved::kNoSuchApiSet) << change;
    EXPECT_EQ(resolver->resolve(u"api-b-l1-1-0.dll").why, Unresolved::kNone) << change;
  }
}

// The name's units are read four at a time: a separator, a NUL or a case that differs counts at
// every place of a name, whatever its place among the four. HashFactor 0 makes the hash the last
// unit of the key, so that names of one length reach the comparison of units.
TEST(Win10ResolutionUnits, EveryPlaceOfTheNameCounts) {
  // Beside the letters, the units that A-Z's neighbours and capitals beyond ASCII would fold to.
  const std::u16string stored = u"api-ms-win-abcdefghijklmnopqrstuvwxyz`{\u00e1\u0161\u8061-l1-1-0";
  const std::size_t keyUnits = stored.rfind(u'-');
  for (const std::uint32_t factor : {31u, 0u}) {
    fixture::Win10ImageSpec plan;
    plan.apiSets = {win10(stored, u"a.dll")};
    plan.hashFactor = factor;
    const BuiltWin10Image b = fixture::buildWin10Image(plan);
    const auto resolver = Resolver::make(b.bytes.data(), b.bytes.size());
    ASSERT_TRUE(resolver);
    for (std::size_t k = 0; k < stored.size(); ++k) {
      std::u16string name = stored;
      name[k] = u'/';
      EXPECT_EQ(resolver->resolve(name).why, Unresolved::kNotApiSetName) << k;
      name[k] = u'\\';
      EXPECT_EQ(resolver->resolve(name).why, Unresolved::kNotApiSetName) << k;
      if (k >= keyUnits || k + 1 == keyUnits) continue;  // the key's last unit is its hash
      // Next to A-Z, and with the bits of a capital letter beyond ASCII: none folds.
      for (const char16_t other : {u'@', u'[', u'`', u'{', u'\u00c1', u'\u0141', u'\u8041'}) {
        name[k] = other;
        EXPECT_EQ(resolver->resolve(name).why, other == stored[k] ? Unresolved::kNone
                                               : k < 4            ? Unresolved::kNotApiSetName
                                                                  : Unresolved::kNoSuchApiSet)
            << k << " " << +other;
      }
      if (stored[k] >= u'a' && stored[k] <= u'z') {
        name[k] = static_cast<char16_t>(stored[k] - u'a' + u'A');
        EXPECT_EQ(resolver->resolve(name).why, Unresolved::kNone) << k;
      }
    }
    for (std::size_t k = 0; k <= stored.size(); ++k) {
      const std::u16string cut = stored.substr(0, k) + u'\0' + u"/-l1-1-0";
      const Unresolved alone = resolver->resolve(stored.substr(0, k)).why;
      EXPECT_EQ(resolver->resolve(cut).why, alone) << k;
    }
  }
}

class Win7Resolution : public ::testing::TestWithParam<Query> {};

TEST_P(Win7Resolution, AnswersByTheStoredNames) {
  std::vector<fixture::ApiSetSpec> apiSets = fixture::windows7ApiSets();
  // Both sets are appended, so index 0 still means the first fixture set, which the alias targets.
  // Stored names lack the "api-" that a query must carry.
  apiSets.push_back(fixture::alias(u"MS-Win-Core-Alias-L1-1-0", 0));
  apiSets.push_back(fixture::single(u"MS-Win-Core-Empty-L1-1-0", u""));
  const fixture::BuiltImage built = fixture::buildImage(apiSets);
  const auto resolver = Resolver::make(built.bytes.data(), built.bytes.size());
  ASSERT_TRUE(resolver) << reasonName(resolver.status().reason);
  EXPECT_TRUE(gives(*resolver, GetParam()));
  // The alias takes what its target, table entry 0, gives every importer.
  EXPECT_EQ(resolver->resolve(u"api-MS-Win-Core-Alias-L1-1-0").host.str(), apiSets[0].host);
}

// Here "api-" is taken off and the whole rest is compared, last number included: "l1-1-1" misses
// the stored "l1-1-0", which the Windows 10 lookup would accept. The handle set gives
// kernelbase.dll to kernel32.dll and kernel32.dll to other importers, whereas the heap set has one
// host for all.
INSTANTIATE_TEST_SUITE_P(
    Cases, Win7Resolution,
    ::testing::Values(
        Query{"Default", u"api-ms-win-core-handle-l1-1-0.dll", u"", host(u"kernel32.dll")},
        Query{"ItsImporter", u"API-MS-Win-Core-Handle-L1-1-0.DLL", u"kernel32.dll",
              host(u"kernelbase.dll")},
        Query{"ItsImporterByPath", u"api-ms-win-core-handle-l1-1-0",
              u"C:\\Windows\\System32\\KERNEL32.DLL", host(u"kernelbase.dll")},
        Query{"AnotherImporter", u"api-ms-win-core-handle-l1-1-0", u"user32.dll",
              host(u"kernel32.dll")},
        Query{"OneHost", u"api-ms-win-core-heap-l1-1-0.dll", u"kernel32.dll",
              host(u"kernelbase.dll")},
        Query{"WholeNameCompared", u"api-ms-win-core-handle-l1-1-1.dll", u"", kNoSuchApiSet},
        Query{"StoredFormIsNotAnImport", u"MS-Win-Core-Handle-L1-1-0.dll", u"", kNotApiSetName},
        Query{"ExtIsNotOfThisLayout", u"ext-ms-win-core-handle-l1-1-0", u"", kNotApiSetName},
        Query{"EmptyHost", u"api-MS-Win-Core-Empty-L1-1-0", u"", kNoHost}),
    [](const auto& info) { return std::string(info.param.name); });

// apiSet names the entry that the lookup finds, as readSchema names it, whatever the importer
// and whether or not it has a host; nothing when no entry is found.
TEST(ResolverApiSet, NamesTheEntryTheLookupFinds) {
  const BuiltWin10Image win10Built = fixture::buildWin10Image(win10ApiSets());
  std::vector<fixture::ApiSetSpec> win7ApiSets = fixture::windows7ApiSets();
  win7ApiSets.push_back(fixture::alias(u"MS-Win-Core-Alias-L1-1-0", 0));
  const fixture::BuiltImage win7Built = fixture::buildImage(win7ApiSets);
  const auto win10Resolver = Resolver::make(win10Built.bytes.data(), win10Built.bytes.size());
  const auto win7Resolver = Resolver::make(win7Built.bytes.data(), win7Built.bytes.size());
  ASSERT_TRUE(win10Resolver && win7Resolver);
  for (const auto& [resolver, bytes, name, apiSet] : {
           std::tuple{&*win10Resolver, &win10Built.bytes,
                      u"api-ms-win-core-processthreads-l1-1-9.dll"s,
                      u"api-ms-win-core-processthreads-l1-1-3"s},
           std::tuple{&*win10Resolver, &win10Built.bytes, u"API-MS-WIN-IMP-L1-1-7"s,
                      u"api-ms-win-imp-l1-1-0"s},
           std::tuple{&*win10Resolver, &win10Built.bytes, u"api-ms-win-novalues-l1-1-0"s,
                      u"api-ms-win-novalues-l1-1-0"s},
           std::tuple{&*win10Resolver, &win10Built.bytes, u"api-ms-win-core-file-l1-2-4\0-x"s,
                      u"api-ms-win-core-file-l1-2-4"s},
           std::tuple{&*win10Resolver, &win10Built.bytes, u"api-ms-win-core-file-l1-1-4"s, u""s},
           std::tuple{&*win10Resolver, &win10Built.bytes, u"kernel32.dll"s, u""s},
           std::tuple{&*win7Resolver, &win7Built.bytes, u"api-ms-win-core-handle-l1-1-0.dll"s,
                      u"MS-Win-Core-Handle-L1-1-0"s},
           std::tuple{&*win7Resolver, &win7Built.bytes, u"api-MS-Win-Core-Alias-L1-1-0"s,
                      u"MS-Win-Core-Alias-L1-1-0"s},
           std::tuple{&*win7Resolver, &win7Built.bytes, u"api-ms-win-core-handle-l1-1-1"s, u""s},
           std::tuple{&*win7Resolver, &win7Built.bytes, u"MS-Win-Core-Handle-L1-1-0"s, u""s},
       }) {
    const Text found = resolver->apiSet(name);
    EXPECT_EQ(found.str(), apiSet) << name.size();
    // Where it lies in the module's bytes.
    if (!apiSet.empty()) {
      EXPECT_TRUE(found.data >= bytes->data() && found.data < bytes->data() + bytes->size());
    }
  }
}

TEST(ResolverReasons, EveryReasonHasAName) {
  EXPECT_STREQ(unresolvedName(Unresolved::kNotApiSetName), "not an API set name");
  EXPECT_STREQ(unresolvedName(Unresolved::kNoSuchApiSet), "no such API set");
  EXPECT_STREQ(unresolvedName(Unresolved::kNoHost), "no host");
  EXPECT_STREQ(unresolvedName(Unresolved::kOutOfRange), "lookup out of range");
  EXPECT_STREQ(unresolvedName(static_cast<Unresolved>(99)), "unknown");
}

}  // namespace
}  // namespace apiset
