#include "libapiset/alias_resolution.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apiset_map.h"
#include "case_names.h"
#include "queue_resolution.h"

namespace apiset {
namespace {

// The cases name API sets and hosts by their text; resolution sees name ids and host strings.
using TextIndex = std::map<std::uint32_t, Utf16String>;  // name offset -> name

struct TextEntry {
  Utf16String name;
  std::uint32_t refNameOffset = 0;
};

struct ResolutionCase {
  const char* name;
  TextIndex index;
  ApiSetMap initial;  // the hosts that decoding gave
  std::vector<TextEntry> queue;
  Reason reason;
  ApiSetMap map;  // afterwards, on success and on failure alike: each name's host, if it has one
};

using test::operator<<;

// Turns a case's text into ids and strings, and a table back into text. Resolution never reads
// the image, so each distinct text gets a place of its own in one that is never built: a host
// that resolution copied from the wrong name reads back as that name's host, or as no known one.
class Translation {
 public:
  NameId id(const Utf16String& name) {
    const auto [known, isNew] = ids_.try_emplace(name, static_cast<NameId>(names_.size()));
    if (isNew) names_.push_back(NameRecord{place(name), std::nullopt});
    return known->second;
  }

  TextSpan host(const Utf16String& text) {
    for (const auto& [position, known] : hosts_) {
      if (known.text == text) return known.string;
    }
    const TextSpan string = place(text);
    hosts_.emplace(string.position, Host{text, string});
    return string;
  }

  // Every name of the case, those that decoding hosted with their hosts.
  NameRecords table(const ResolutionCase& c) {
    for (const auto& [offset, name] : c.index) id(name);
    for (const auto& [name, host] : c.initial) {
      const NameId hosted = id(name);
      names_[hosted].host = this->host(host);
    }
    for (const TextEntry& entry : c.queue) id(entry.name);
    for (const auto& [name, host] : c.map) id(name);
    return names_;
  }

  NameOffsetIndex index(const TextIndex& index) {
    NameOffsetIndex ids;
    for (const auto& [offset, name] : index) ids.emplace(offset, id(name));
    return ids;
  }

  // Entry k's reference lies at kFirstRefField + k, so a failure tells which entry it names.
  static constexpr std::uint32_t kFirstRefField = 1000;
  Aliases queue(const std::vector<TextEntry>& entries) {
    Aliases queue;
    for (const TextEntry& entry : entries) {
      const auto targetField = kFirstRefField + static_cast<std::uint32_t>(queue.size());
      queue.push_back({id(entry.name), entry.refNameOffset, targetField});
    }
    return queue;
  }

  // The hosts of table by name. A name whose own string moved, or a host at no place given out,
  // shows as such, so that the comparison with the expected map fails and says where.
  ApiSetMap text(const NameRecords& table) const {
    ApiSetMap map;
    if (table.size() != names_.size()) map.emplace(u"<table resized>", u"");
    for (const auto& [name, id] : ids_) {
      if (id >= table.size()) continue;
      const NameRecord& entry = table[id];
      const TextSpan given = names_[id].name;
      if (entry.name.position != given.position || entry.name.units != given.units) {
        map.emplace(name, u"<name string changed>");
      } else if (entry.host) {
        const auto found = hosts_.find(entry.host->position);
        const bool known = found != hosts_.end() && found->second.string.units == entry.host->units;
        map.emplace(name, known ? found->second.text : u"<unknown host string>");
      }
    }
    return map;
  }

 private:
  struct Host {
    Utf16String text;
    TextSpan string;
  };

  // Strings one after another, as UTF-16LE in an image.
  TextSpan place(const Utf16String& text) {
    const TextSpan string{next_, static_cast<std::uint32_t>(text.size())};
    next_ += 2 * string.units;
    return string;
  }

  std::uint32_t next_ = 0;
  std::map<Utf16String, NameId> ids_;
  NameRecords names_;
  std::map<std::uint32_t, Host> hosts_;  // by position
};

class AliasResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(AliasResolution, GivesEachAliasTheHostOfItsTarget) {
  const ResolutionCase& c = GetParam();
  Translation translation;
  NameRecords names = translation.table(c);
  const NameOffsetIndex index = translation.index(c.index);
  const Aliases aliases = translation.queue(c.queue);
  EXPECT_EQ(resolveAliases(index, model::ownIds(names), aliases, names).status().reason, c.reason);
  EXPECT_EQ(translation.text(names), c.map);
}

// A failure names the first entry that it concerns in table order: the first missing offset, or
// the first entry left waiting on a cycle.
TEST(AliasResolutionFailure, NamesTheFirstEntryConcerned) {
  const TextIndex index = {{10, u"C"}, {20, u"B"}, {30, u"A"}};
  const struct {
    std::vector<TextEntry> queue;
    Reason reason;
    std::uint32_t entry;
  } cases[] = {
      {{{u"A", 10}, {u"B", 99}, {u"D", 98}}, Reason::kAliasTargetMissing, 1},
      {{{u"F", 10}, {u"A", 20}, {u"G", 10}, {u"B", 30}}, Reason::kAliasCycle, 1},
      {{{u"B", 30}, {u"A", 20}}, Reason::kAliasCycle, 0},
  };
  for (const auto& c : cases) {
    Translation translation;
    NameRecords names =
        translation.table(ResolutionCase{"", index, {{u"C", u"H"}}, c.queue, c.reason, {}});
    const Aliases aliases = translation.queue(c.queue);
    const Status status =
        resolveAliases(translation.index(index), model::ownIds(names), aliases, names).status();
    EXPECT_EQ(status.reason, c.reason);
    EXPECT_EQ(status.offset, Translation::kFirstRefField + c.entry);
  }
}

// Offsets: 10 "C" (host H), 20 "B", 30 "A", 40 "D" (host H1), 50 "E" (host H2), 60 "c".
const TextIndex kIndex = {{10, u"C"}, {20, u"B"}, {30, u"A"}, {40, u"D"}, {50, u"E"}, {60, u"c"}};
const ApiSetMap kHosts = {{u"C", u"H"}, {u"D", u"H1"}, {u"E", u"H2"}};

ApiSetMap with(ApiSetMap map, std::initializer_list<ApiSetMap::value_type> more) {
  map.insert(more);
  return map;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AliasResolution,
    ::testing::Values(
        ResolutionCase{"EmptyQueue", kIndex, kHosts, {}, Reason::kNone, kHosts},
        ResolutionCase{
            "OneAlias", kIndex, kHosts, {{u"A", 10}}, Reason::kNone, with(kHosts, {{u"A", u"H"}})},
        ResolutionCase{"ChainQueuedFarEndLast",
                       kIndex,
                       kHosts,
                       {{u"A", 20}, {u"B", 10}},
                       Reason::kNone,
                       with(kHosts, {{u"A", u"H"}, {u"B", u"H"}})},
        ResolutionCase{"ChainQueuedFarEndFirst",
                       kIndex,
                       kHosts,
                       {{u"B", 10}, {u"A", 20}},
                       Reason::kNone,
                       with(kHosts, {{u"A", u"H"}, {u"B", u"H"}})},
        ResolutionCase{"MissingOffsetInTheLastEntry",
                       kIndex,
                       kHosts,
                       {{u"A", 10}, {u"B", 40}, {u"X", 99}},
                       Reason::kAliasTargetMissing,
                       with(kHosts, {{u"A", u"H"}, {u"B", u"H1"}})},
        ResolutionCase{"MissingOffsetBehindUnresolvableEntries",
                       kIndex,
                       kHosts,
                       {{u"A", 20}, {u"B", 30}, {u"X", 99}},
                       Reason::kAliasTargetMissing,
                       kHosts},
        ResolutionCase{"MissingOffsetFailsBeforeLaterResolutions",
                       kIndex,
                       kHosts,
                       {{u"X", 99}, {u"A", 10}},
                       Reason::kAliasTargetMissing,
                       kHosts},
        ResolutionCase{"NameWithAHostKeepsIt", kIndex, kHosts, {{u"D", 50}}, Reason::kNone, kHosts},
        // X1 waits for B, which is queued behind it; X2 gives N its host before X1's second turn.
        ResolutionCase{"DuplicateNameTakesTheFirstResolvedHost",
                       kIndex,
                       kHosts,
                       {{u"N", 20}, {u"B", 10}, {u"N", 50}},
                       Reason::kNone,
                       with(kHosts, {{u"B", u"H"}, {u"N", u"H2"}})},
        ResolutionCase{
            "LetterCaseIsSignificant", kIndex, kHosts, {{u"A", 60}}, Reason::kAliasCycle, kHosts},
        ResolutionCase{"TwoAliasesOfEachOther",
                       kIndex,
                       kHosts,
                       {{u"A", 20}, {u"B", 30}},
                       Reason::kAliasCycle,
                       kHosts},
        ResolutionCase{"SelfReferenceWithoutAnotherSource",
                       kIndex,
                       kHosts,
                       {{u"A", 30}},
                       Reason::kAliasCycle,
                       kHosts},
        ResolutionCase{"SelfReferenceResolvedByAnotherEntry",
                       kIndex,
                       kHosts,
                       {{u"A", 30}, {u"A", 10}},
                       Reason::kNone,
                       with(kHosts, {{u"A", u"H"}})},
        ResolutionCase{"CycleBesideResolvableEntries",
                       kIndex,
                       kHosts,
                       {{u"A", 20}, {u"F", 10}, {u"B", 30}, {u"G", 40}},
                       Reason::kAliasCycle,
                       with(kHosts, {{u"F", u"H"}, {u"G", u"H1"}})},
        ResolutionCase{"LongChainInTheWorstOrder",
                       kIndex,
                       {{u"C", u"H"}},
                       {{u"A", 20}, {u"B", 10}, {u"D", 30}, {u"E", 40}},
                       Reason::kNone,
                       {{u"A", u"H"}, {u"B", u"H"}, {u"C", u"H"}, {u"D", u"H"}, {u"E", u"H"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apiset

namespace apiset {
namespace {

// Records out of order are found all the same, and the first record of an offset is the one kept.
TEST(NameOffsetIndexRecords, FirstOfEachOffsetIsFound) {
  NameOffsetIndex index;
  for (const auto& [offset, id] : std::vector<std::pair<std::uint32_t, NameId>>{
           {5, 0}, {3, 1}, {5, 2}, {3, 3}, {9, 4}, {0xFFFFFFFFu, 5}, {9, 6}}) {
    index.emplace(offset, id);
  }
  std::vector<NameId> found;
  index.findEach({3, 4, 5, 9, 0xFFFFFFFFu, 0}, found);
  const NameId none = NameOffsetIndex::kNoName;
  EXPECT_EQ(found, (std::vector<NameId>{1, none, 0, 4, 5, none}));
  index.emplace(2, 7);  // after a look-up, and out of order again
  index.findEach({2, 3}, found);
  EXPECT_EQ(found, (std::vector<NameId>{7, 1}));
}

// Looked up many at once, every offset gives the first name recorded at it: for indexes of 0 to
// 40 records, in lane groups cut anywhere, offsets recorded, between, below and above all, and
// the last one; asked in ascending order (one walk along the records), descending, and ascending
// but for one pair (the bisections in lockstep).
enum class QueryOrder { kAscending, kDescending, kOnePairSwapped };

class NameOffsetIndexLookUps : public testing::TestWithParam<QueryOrder> {};

TEST_P(NameOffsetIndexLookUps, GiveTheFirstRecordOfEach) {
  for (std::uint32_t size = 0; size <= 40; ++size) {
    NameOffsetIndex index;
    std::map<std::uint32_t, NameId> first;
    const auto record = [&](std::uint32_t offset, NameId id) {
      index.emplace(offset, id);
      first.emplace(offset, id);
    };
    for (std::uint32_t k = 0; k < size; ++k) record(10 * (size - k), k);  // descending
    if (size % 3 == 0) record(0xFFFFFFFFu, size);
    if (size > 2) record(10 * size, size + 1);  // a second record of an offset
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t offset = 0; offset <= 10 * size + 11; offset += 5) offsets.push_back(offset);
    offsets.push_back(0xFFFFFFFFu);
    offsets.push_back(0xFFFFFFFFu);  // asked twice
    if (GetParam() == QueryOrder::kDescending) std::reverse(offsets.begin(), offsets.end());
    if (GetParam() == QueryOrder::kOnePairSwapped) {
      std::swap(offsets[offsets.size() / 2], offsets[offsets.size() / 2 + 1]);
    }
    std::vector<NameId> found = {1, 2, 3};  // replaced, not added to
    index.findEach(offsets, found);
    ASSERT_EQ(found.size(), offsets.size());
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      const auto known = first.find(offsets[k]);
      EXPECT_EQ(found[k], known == first.end() ? NameOffsetIndex::kNoName : known->second)
          << size << " records, offset " << offsets[k];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(QueryOrders, NameOffsetIndexLookUps,
                         testing::Values(QueryOrder::kAscending, QueryOrder::kDescending,
                                         QueryOrder::kOnePairSwapped),
                         [](const auto& info) {
                           switch (info.param) {
                             case QueryOrder::kAscending:
                               return "Ascending";
                             case QueryOrder::kDescending:
                               return "Descending";
                             default:
                               return "OnePairSwapped";
                           }
                         });

// Names taken as they lie give what recording each name's offset in table order gives, whether
// their offsets ascend (read in place) or not (repeated, or out of order: recorded), and a record
// added afterwards is found beside them.
struct NamesCase {
  const char* name;
  std::vector<std::uint32_t> positions;
};

class NameOffsetIndexOfNames : public testing::TestWithParam<NamesCase> {};

TEST_P(NameOffsetIndexOfNames, FindsWhatRecordingThemFinds) {
  constexpr std::uint32_t kBase = 100;
  std::vector<TextSpan> names;
  NameOffsetIndex recorded;
  for (std::uint32_t k = 0; k < GetParam().positions.size(); ++k) {
    names.push_back(TextSpan{GetParam().positions[k], 3});
    recorded.emplace(GetParam().positions[k] - kBase, k);
  }
  NameOffsetIndex taken = NameOffsetIndex::ofNames(names, kBase);
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t offset = 0; offset <= 60; ++offset) offsets.push_back(offset);
  offsets.push_back(0xFFFFFFFFu);
  std::vector<NameId> want;
  std::vector<NameId> found;
  recorded.findEach(offsets, want);
  taken.findEach(offsets, found);
  EXPECT_EQ(found, want);
  if (!names.empty()) {  // the case finds names at all
    EXPECT_NE(std::count(want.begin(), want.end(), NameOffsetIndex::kNoName),
              static_cast<std::ptrdiff_t>(want.size()));
  }
  std::reverse(offsets.begin(), offsets.end());
  recorded.findEach(offsets, want);
  taken.findEach(offsets, found);
  EXPECT_EQ(found, want);
  recorded.emplace(1, 99);
  taken.emplace(1, 99);
  recorded.findEach(offsets, want);
  taken.findEach(offsets, found);
  EXPECT_EQ(found, want);
  EXPECT_EQ(found[offsets.size() - 2], 99u);  // offset 1, which no name has
}

INSTANTIATE_TEST_SUITE_P(Layouts, NameOffsetIndexOfNames,
                         testing::Values(NamesCase{"Ascending", {100, 110, 120, 150, 160}},
                                         NamesCase{"OneName", {130}}, NamesCase{"NoNames", {}},
                                         NamesCase{"Repeated", {100, 110, 110, 120}},
                                         NamesCase{"OutOfOrder", {140, 110, 150, 100, 110}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apiset
