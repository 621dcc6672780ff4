#include "apiset/resolver.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libapiset/schema_layout.h"
#include "case_names.h"
#include "schema_fixture.h"

namespace apiset {
namespace {

using fixture::BuiltWin10Image;
using fixture::putU32;
using fixture::win10;
namespace w10 = layout::win10;

// What a query must give: a host, or why there is none.
struct Answer {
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
  std::u16string importer;
  Answer answer;
};

::testing::AssertionResult gives(const Resolver& resolver, const Query& q) {
  const Resolution r = resolver.resolve(q.apiSet, q.importer);
  if (r.why != q.answer.why) {
    return ::testing::AssertionFailure()
           << "gives " << unresolvedName(r.why) << ", not " << unresolvedName(q.answer.why);
  }
  if (q.answer.host && r.host.str() != *q.answer.host) {
    return ::testing::AssertionFailure() << "gives another host";
  }
  return ::testing::AssertionSuccess();
}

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
        Query{"HostIsNotResolvedAgain", u"api-ms-win-forward-l1-1-0", u"",
              host(u"api-ms-win-core-file-l1-2-4.dll")}),
    [](const auto& info) { return std::string(info.param.name); });

// The hash entry at place k of a built module.
std::uint32_t hashEntry(const BuiltWin10Image& b, std::uint32_t k) {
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
      found += resolver->resolve(name) ? u'y' : u'n';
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
  plan.apiSets = {win10(u"api-ab-l1-1-0", u"ab.dll"), win10(u"api-ba-l1-1-0", u"ba.dll")};
  plan.hashFactor = 1;
  const BuiltWin10Image b = fixture::buildWin10Image(plan);
  const auto resolver = Resolver::make(b.bytes.data(), b.bytes.size());
  ASSERT_TRUE(resolver);
  const std::uint32_t landed = loadU32(b.bytes.data() + hashEntry(b, 0) + 4);
  EXPECT_EQ(resolver->resolve(landed == 0 ? u"api-ab-l1-1-0" : u"api-ba-l1-1-0").why,
            Unresolved::kNone);
  EXPECT_EQ(resolver->resolve(landed == 0 ? u"api-ba-l1-1-0" : u"api-ab-l1-1-0").why,
            Unresolved::kNoSuchApiSet);
}

// A hash table that does not lie within the raw data cannot make a Resolver; the table and the
// schema are read all the same.
TEST(Win10ResolutionHashTable, OutOfRangeIsAFailureOfItsOwn) {
  const std::vector<fixture::Win10ApiSetSpec> apiSets = {win10(u"api-a-l1-1-0", u"a.dll"),
                                                         win10(u"api-b-l1-1-0", u"b.dll")};
  const struct {
    const char* name;
    void (*patch)(BuiltWin10Image&);
    Reason reason;
  } cases[] = {
      {"TablePastTheRawData",
       [](BuiltWin10Image& b) {
         putU32(b.bytes, b.layout.rawData + w10::kHashOffsetOffset, b.layout.rawSize - 15);
       },
       Reason::kHashTableOutOfRange},
      {"TableEndingAtTheRawDataEnd",
       [](BuiltWin10Image& b) {
         putU32(b.bytes, b.layout.rawData + w10::kHashOffsetOffset, b.layout.rawSize - 16);
       },
       Reason::kNone},
      {"EntryIndexPastTheEntries",
       [](BuiltWin10Image& b) { putU32(b.bytes, hashEntry(b, 1) + 4, 2); },
       Reason::kHashTableOutOfRange},
      {"HashedLengthPastTheRawData",
       [](BuiltWin10Image& b) {
         putU32(b.bytes, b.layout.entries[0] + w10::kHashedLengthOffset, b.layout.rawSize);
       },
       Reason::kHashedNameOutOfRange},
  };
  for (const auto& c : cases) {
    BuiltWin10Image b = fixture::buildWin10Image(apiSets);
    c.patch(b);
    EXPECT_EQ(Resolver::make(b.bytes.data(), b.bytes.size()).status().reason, c.reason) << c.name;
    EXPECT_TRUE(readTable(b.bytes.data(), b.bytes.size())) << c.name;
    EXPECT_TRUE(readSchema(b.bytes.data(), b.bytes.size())) << c.name;
  }
}

class Win7Resolution : public ::testing::TestWithParam<Query> {};

TEST_P(Win7Resolution, AnswersByTheStoredNames) {
  std::vector<fixture::ApiSetSpec> apiSets = fixture::windows7ApiSets();
  apiSets.push_back(fixture::alias(u"MS-Win-Core-Alias-L1-1-0", 0));
  apiSets.push_back(fixture::single(u"MS-Win-Core-Empty-L1-1-0", u""));
  const fixture::BuiltImage built = fixture::buildImage(apiSets);
  const auto resolver = Resolver::make(built.bytes.data(), built.bytes.size());
  ASSERT_TRUE(resolver) << reasonName(resolver.status().reason);
  EXPECT_TRUE(gives(*resolver, GetParam()));
  // The alias takes what its target, table entry 0, gives every importer.
  EXPECT_EQ(resolver->resolve(u"api-MS-Win-Core-Alias-L1-1-0").host.str(), apiSets[0].host);
}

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

TEST(ResolverReasons, EveryReasonHasAName) {
  EXPECT_STREQ(unresolvedName(Unresolved::kNotApiSetName), "not an API set name");
  EXPECT_STREQ(unresolvedName(Unresolved::kNoSuchApiSet), "no such API set");
  EXPECT_STREQ(unresolvedName(Unresolved::kNoHost), "no host");
  EXPECT_STREQ(unresolvedName(static_cast<Unresolved>(99)), "unknown");
}

}  // namespace
}  // namespace apiset
