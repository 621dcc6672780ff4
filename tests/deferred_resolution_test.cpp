/*
 * Checks how resolveDeferred hands hosts to aliases. An alias is queued with the offset of its
 * target's name; the index turns that offset into a name, and the map gives the name's host. Each
 * case fixes index, map and queue and states the flag and the whole map expected afterwards, so
 * hosts added before a failure are checked too. All cases share kIndex, and all but
 * LongChainInTheWorstOrder start from kHosts.
 */
#include "deferred_resolution.h"

#include <vector>

#include <gtest/gtest.h>

namespace apiset {
namespace {

struct ResolutionCase {
  // Becomes part of the gtest test name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  const char* name;
  NameOffsetIndex index;
  ApiSetMap initial;  // what decoding left in the map
  std::vector<DeferredEntry> queue;
  bool ok;
  ApiSetMap map;  // afterwards, on success and on failure alike
};

// Test names say which case failed; the case itself is too large to print.
void PrintTo(const ResolutionCase& c, std::ostream* os) { *os << c.name; }

class DeferredResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(DeferredResolution, GivesEachAliasTheHostOfItsTarget) {
  const ResolutionCase& c = GetParam();
  // GetParam gives a const case, while resolveDeferred empties the queue and writes to the map, so
  // both are working copies.
  DeferredQueue queue(c.queue.begin(), c.queue.end());
  ApiSetMap map = c.initial;
  EXPECT_EQ(resolveDeferred(c.index, queue, map), c.ok);
  EXPECT_EQ(map, c.map);
  // After a failure the queue may hold anything: only the flag and the map are compared.
  if (c.ok) {
    EXPECT_TRUE(queue.empty());
  }
}

// Offsets: 10 "C" (host H), 20 "B", 30 "A", 40 "D" (host H1), 50 "E" (host H2).
const NameOffsetIndex kIndex = {{10, u"C"}, {20, u"B"}, {30, u"A"},
                                {40, u"D"}, {50, u"E"}, {60, u"c"}};
const ApiSetMap kHosts = {{u"C", u"H"}, {u"D", u"H1"}, {u"E", u"H2"}};

// Takes the map by value, so kHosts stays as it is for the other cases.
ApiSetMap with(ApiSetMap map, std::initializer_list<ApiSetMap::value_type> more) {
  map.insert(more);
  return map;
}

// An alias whose target has no host yet waits for another turn, but an offset absent from kIndex,
// such as 99, ends the run at once: in MissingOffsetFailsBeforeLaterResolutions A gets nothing
// although C has a host. In CycleBesideResolvableEntries A and B wait for each other, yet F and G
// still get H and H1 before the result is false. LongChainInTheWorstOrder starts with C alone, so
// D and E get H through the chain E, D, A, B, C, not H1 and H2.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeferredResolution,
    ::testing::Values(
        ResolutionCase{"EmptyQueue", kIndex, kHosts, {}, true, kHosts},
        ResolutionCase{
            "OneAlias", kIndex, kHosts, {{u"A", 10}}, true, with(kHosts, {{u"A", u"H"}})},
        ResolutionCase{"ChainQueuedFarEndLast",
                       kIndex,
                       kHosts,
                       {{u"A", 20}, {u"B", 10}},
                       true,
                       with(kHosts, {{u"A", u"H"}, {u"B", u"H"}})},
        ResolutionCase{"ChainQueuedFarEndFirst",
                       kIndex,
                       kHosts,
                       {{u"B", 10}, {u"A", 20}},
                       true,
                       with(kHosts, {{u"A", u"H"}, {u"B", u"H"}})},
        ResolutionCase{"MissingOffsetInTheLastEntry",
                       kIndex,
                       kHosts,
                       {{u"A", 10}, {u"B", 40}, {u"X", 99}},
                       false,
                       with(kHosts, {{u"A", u"H"}, {u"B", u"H1"}})},
        ResolutionCase{"MissingOffsetBehindUnresolvableEntries",
                       kIndex,
                       kHosts,
                       {{u"A", 20}, {u"B", 30}, {u"X", 99}},
                       false,
                       kHosts},
        ResolutionCase{"MissingOffsetFailsBeforeLaterResolutions",
                       kIndex,
                       kHosts,
                       {{u"X", 99}, {u"A", 10}},
                       false,
                       kHosts},
        ResolutionCase{"NameWithAHostKeepsIt", kIndex, kHosts, {{u"D", 50}}, true, kHosts},
        // X1 waits for B, which is queued behind it; X2 gives N its host before X1's second turn.
        ResolutionCase{"DuplicateNameTakesTheFirstResolvedHost",
                       kIndex,
                       kHosts,
                       {{u"N", 20}, {u"B", 10}, {u"N", 50}},
                       true,
                       with(kHosts, {{u"B", u"H"}, {u"N", u"H2"}})},
        ResolutionCase{"LetterCaseIsSignificant", kIndex, kHosts, {{u"A", 60}}, false, kHosts},
        ResolutionCase{
            "TwoAliasesOfEachOther", kIndex, kHosts, {{u"A", 20}, {u"B", 30}}, false, kHosts},
        ResolutionCase{
            "SelfReferenceWithoutAnotherSource", kIndex, kHosts, {{u"A", 30}}, false, kHosts},
        ResolutionCase{"SelfReferenceResolvedByAnotherEntry",
                       kIndex,
                       kHosts,
                       {{u"A", 30}, {u"A", 10}},
                       true,
                       with(kHosts, {{u"A", u"H"}})},
        ResolutionCase{"CycleBesideResolvableEntries",
                       kIndex,
                       kHosts,
                       {{u"A", 20}, {u"F", 10}, {u"B", 30}, {u"G", 40}},
                       false,
                       with(kHosts, {{u"F", u"H"}, {u"G", u"H1"}})},
        ResolutionCase{"LongChainInTheWorstOrder",
                       kIndex,
                       {{u"C", u"H"}},
                       {{u"A", 20}, {u"B", 10}, {u"D", 30}, {u"E", 40}},
                       true,
                       {{u"A", u"H"}, {u"B", u"H"}, {u"C", u"H"}, {u"D", u"H"}, {u"E", u"H"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apiset
