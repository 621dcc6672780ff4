#include "libapiset/name_identity.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "case_names.h"
#include "text_identity.h"

namespace apiset {
namespace {

using namespace std::string_view_literals;
using model::identifyByText;
using model::Identity;

constexpr std::uint32_t kAll = std::numeric_limits<std::uint32_t>::max();

// Little-endian bytes of text.
SchemaImage units(std::u16string_view text) {
  SchemaImage bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

SchemaImage join(std::initializer_list<SchemaImage> pieces) {
  SchemaImage bytes;
  for (const SchemaImage& piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

// A table entry as something gtest compares and prints: name position and units, whether there
// is a host, host position and units.
using Row = std::tuple<std::uint32_t, std::uint32_t, bool, std::uint32_t, std::uint32_t>;

std::vector<Row> rows(const NameRecords& table) {
  std::vector<Row> result;
  for (const NameRecord& entry : table) {
    const TextSpan host = entry.host.value_or(TextSpan{});
    result.emplace_back(entry.name.position, entry.name.units, entry.host.has_value(),
                        host.position, host.units);
  }
  return result;
}

// identifyNames with every comparedDirectlyBelow of splits and with the default, each result
// handed to check.
template <class Check>
void forEachSplit(const SchemaImage& image, const std::vector<TextSpan>& names,
                  const std::vector<std::uint32_t>& splits, const Check& check) {
  std::vector<std::optional<std::uint32_t>> calls(splits.begin(), splits.end());
  calls.push_back(std::nullopt);
  for (const std::optional<std::uint32_t>& split : calls) {
    SCOPED_TRACE(::testing::Message()
                 << "comparedDirectlyBelow " << (split ? std::to_string(*split) : "by default"));
    check(split ? identifyNames(image, names, *split) : identifyNames(image, names));
  }
}

// identifyNames with every comparedDirectlyBelow of splits (and the default) against expected:
// the ids and the records, or a refusal.
void expectIdentity(const SchemaImage& image, const std::vector<TextSpan>& names,
                    const std::optional<Identity>& expected,
                    const std::vector<std::uint32_t>& splits) {
  forEachSplit(image, names, splits, [&](const Expected<IdentifiedNames>& got) {
    ASSERT_EQ(got.ok(), expected.has_value());
    if (!got) {
      EXPECT_EQ(got.status().reason, Reason::kNameOutOfRange);
      return;
    }
    EXPECT_EQ(got->ids, expected->ids);
    EXPECT_EQ(rows(got->records), rows(expected->table));
  });
}

// The orders of the records that identifyNames makes, with every comparedDirectlyBelow of splits
// (and the default), against the reading by text.
void expectOrders(const SchemaImage& image, const std::vector<TextSpan>& names,
                  const std::vector<std::uint32_t>& splits) {
  const std::optional<Identity> byText = identifyByText(image, names, {});
  ASSERT_TRUE(byText);
  std::vector<std::uint32_t> expected;
  for (const NameRecord& entry : byText->table) expected.push_back(entry.order);
  forEachSplit(image, names, splits, [&](const Expected<IdentifiedNames>& got) {
    ASSERT_TRUE(got.ok());
    std::vector<std::uint32_t> orders;
    for (const NameRecord& record : got->records) orders.push_back(record.order);
    EXPECT_EQ(orders, expected);
  });
}

// Every split that puts a different set of the names on the direct side, and the far ones.
std::vector<std::uint32_t> everySplit(const std::vector<TextSpan>& names) {
  std::uint32_t longest = 0;
  for (const TextSpan& name : names) longest = std::max(longest, name.units);
  std::vector<std::uint32_t> splits;
  for (std::uint32_t split = 0; split <= longest + 1; ++split) splits.push_back(split);
  splits.push_back(kDirectNameUnits);
  splits.push_back(kAll);
  return splits;
}

struct IdentityCase {
  const char* name;
  SchemaImage image;
  std::vector<TextSpan> names;
  std::vector<NameId> ids;  // from an empty table
};

using test::operator<<;

// The table a correct call gives for ids in first-occurrence order: an entry per id, the span
// where it first occurs.
Identity withTable(const IdentityCase& c) {
  Identity identity{c.ids, {}};
  for (std::size_t i = 0; i < c.names.size(); ++i) {
    if (c.ids[i] == identity.table.size()) identity.table.push_back({c.names[i], std::nullopt});
  }
  return identity;
}

// Ids computed from a key that is known to decide equal contents, in first-occurrence order.
template <typename Key>
NameId idOf(std::map<Key, NameId>& byKey, const Key& key) {
  return byKey.try_emplace(key, static_cast<NameId>(byKey.size())).first->second;
}

// One byte value throughout: every code unit is 0x4141 at either parity, so names are equal
// exactly when they are equally long, and no doubling step makes the ranks distinct.
IdentityCase oneByteThroughout() {
  IdentityCase c{"OneByteThroughout", SchemaImage(97, 0x41), {}, {}};
  std::map<std::uint32_t, NameId> byLength;
  for (std::uint32_t position = 0; position <= 97; position += 5) {
    for (const std::uint32_t length : {1u, 2u, 3u, 5u, 8u, 16u, 17u, 31u, 47u, 48u}) {
      if (position + 2 * length > 97) continue;
      c.names.push_back({position, length});
      c.ids.push_back(idOf(byLength, length));
    }
  }
  return c;
}

// "abc" repeated: equal exactly when equally long, of one parity and in one phase of the period.
IdentityCase periodThree() {
  std::u16string text;
  for (int i = 0; i < 24; ++i) text += u"abc";
  IdentityCase c{"PeriodThree", units(text), {}, {}};
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, NameId> byKey;
  for (std::uint32_t position = 0; position < 144; position += 7) {
    for (const std::uint32_t length : {1u, 2u, 3u, 4u, 6u, 7u, 12u, 25u, 40u}) {
      if (position + 2 * length > 144) continue;
      c.names.push_back({position, length});
      c.ids.push_back(idOf(byKey, std::make_tuple(length, position % 2, position / 2 % 3)));
    }
  }
  return c;
}

class NameIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(NameIdentity, GivesEqualContentsOneIdInFirstOccurrenceOrder) {
  const IdentityCase& c = GetParam();
  ASSERT_EQ(c.ids.size(), c.names.size());
  const Identity expected = withTable(c);
  const std::optional<Identity> byText = identifyByText(c.image, c.names, {});
  ASSERT_TRUE(byText);
  ASSERT_EQ(byText->ids, expected.ids) << "the reading by text disagrees with the case";
  expectIdentity(c.image, c.names, expected, everySplit(c.names));
}

// Orders are what sorting the contents as strings gives, however they are compared: prefixes
// before what they begin, units as unsigned numbers, odd positions read across their bytes.
TEST_P(NameIdentity, PutsContentsInCodeUnitOrder) {
  expectOrders(GetParam().image, GetParam().names, everySplit(GetParam().names));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameIdentity,
    ::testing::Values(
        IdentityCase{"NoNames", units(u"ab"), {}, {}},
        IdentityCase{"EmptyImage", {}, {{0, 0}, {0, 0}}, {0, 0}},
        // "xyz" at byte 0 and at byte 7; read one byte off, the even and odd copies meet again.
        IdentityCase{
            "EqualAtEvenAndOddPositions",
            join({units(u"xyz"), {0xEE}, units(u"xyz")}),
            {{0, 3}, {7, 3}, {2, 2}, {9, 2}, {0, 2}, {1, 2}, {8, 2}, {5, 1}, {11, 1}, {4, 1}},
            {0, 0, 1, 1, 2, 3, 3, 4, 5, 5}},
        IdentityCase{
            "PrefixesOfOneAnother",
            units(u"abcabcd"),
            {{0, 3}, {0, 6}, {0, 7}, {6, 3}, {0, 1}, {6, 4}, {0, 4}, {6, 1}, {2, 2}, {8, 2}},
            {0, 1, 2, 0, 3, 4, 5, 3, 6, 6}},
        // Even names over [0,8) [8,16) touching, [18,26) past a gap, and spans across both;
        // odd ones over [1,7) [7,9) [9,15) touching and [19,25) apart.
        IdentityCase{"OverlappingAndTouchingRuns",
                     units(u"abcdabcdqabcd"),
                     {{0, 4},
                      {8, 4},
                      {18, 4},
                      {4, 4},
                      {2, 6},
                      {14, 3},
                      {16, 1},
                      {1, 3},
                      {7, 1},
                      {9, 3},
                      {19, 3},
                      {10, 6},
                      {2, 3},
                      {20, 3}},
                     {0, 0, 0, 1, 2, 3, 4, 5, 6, 5, 5, 7, 8, 8}},
        IdentityCase{"EmptyAndOneUnitNames",
                     units(u"aab"),
                     {{0, 0}, {3, 0}, {6, 0}, {0, 1}, {2, 1}, {4, 1}, {1, 1}, {3, 1}, {5, 0}},
                     {0, 0, 0, 1, 1, 2, 3, 4, 0}},
        // The 2-unit substrings repeat ("ab" twice), the 4-unit ones do not: the names of 12
        // units and more are told apart by the ranks of 4 units.
        IdentityCase{"RanksDistinctEarly",
                     units(u"abcdefghijklmnopqrstab"),
                     {{0, 20},
                      {2, 19},
                      {0, 20},
                      {0, 19},
                      {8, 12},
                      {40, 2},
                      {0, 2},
                      {2, 20},
                      {0, 22},
                      {40, 1},
                      {0, 1}},
                     {0, 1, 0, 2, 3, 4, 4, 5, 6, 7, 7}},
        // Most of the 2-unit substrings differ, but a stretch of 10 repeats, once as it is and
        // once with only its ends: ranks become distinct at 16 units, which then key the longest.
        IdentityCase{"RepeatAmongDistinctUnits",
                     units(u"abcdefghijklmnopqrstuvwxyzklmnopqrstklMNOPQRst"),
                     {{20, 10},
                      {52, 10},
                      {72, 10},
                      {0, 26},
                      {0, 46},
                      {52, 8},
                      {20, 8},
                      {54, 9},
                      {22, 9},
                      {2, 45},
                      {0, 36},
                      {72, 8}},
                     {0, 0, 1, 2, 3, 4, 4, 5, 5, 6, 7, 8}},
        // 0xFFFF, 0x8000 and 0 at even positions; 0x00FF, 0x0080 and 0xFF00 across them at odd.
        IdentityCase{"UnitsWithTheTopBitSet",
                     units(u"\uFFFF\u8000\0\uFFFF\u8000\0\u7FFF\0\0"sv),
                     {{0, 3},  {6, 3},  {0, 2}, {12, 2}, {2, 2},  {8, 2}, {14, 2}, {16, 1},
                      {4, 1},  {14, 1}, {1, 1}, {3, 1},  {7, 2},  {1, 2}, {13, 2}, {15, 1},
                      {12, 3}, {0, 1},  {6, 1}, {5, 1},  {10, 4}, {4, 4}},
                     {0, 0, 1, 2, 3, 3, 4, 5, 5, 5, 6, 7, 8, 8, 9, 5, 10, 11, 11, 12, 13, 14}},
        // Units of 0 up to the end of the text, where the doubled substrings run past it.
        IdentityCase{"ZeroUnitsAtTheEndOfTheText",
                     units(u"\0\0\0x\0\0"sv),
                     {{8, 2},
                      {0, 2},
                      {2, 2},
                      {10, 1},
                      {0, 3},
                      {0, 1},
                      {6, 3},
                      {8, 1},
                      {4, 1},
                      {9, 1},
                      {7, 2},
                      {5, 3},
                      {1, 3}},
                     {0, 0, 0, 1, 2, 1, 3, 1, 1, 1, 0, 4, 5}},
        IdentityCase{"EqualButForTheFirstOrLastUnit",
                     units(u"abcdefghiXabcdefghiYabcdefghi"),
                     {{0, 10},
                      {20, 10},
                      {0, 9},
                      {20, 9},
                      {2, 9},
                      {22, 9},
                      {18, 10},
                      {38, 10},
                      {40, 9},
                      {20, 10}},
                     {0, 1, 2, 2, 3, 4, 5, 6, 2, 1}},
        IdentityCase{"TheSameSpanAgain",
                     units(u"hello, world"),
                     {{4, 5}, {0, 12}, {4, 5}, {4, 5}, {0, 0}, {4, 5}, {0, 12}},
                     {0, 1, 0, 0, 2, 0, 1}},
        oneByteThroughout(), periodThree()),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

struct OutsideCase {
  const char* name;
  std::vector<TextSpan> names;  // over a 10-byte image
};

class NameIdentityOutsideTheImage : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(NameIdentityOutsideTheImage, RefusesAndChangesNothing) {
  const OutsideCase& c = GetParam();
  const SchemaImage image = units(u"abcde");
  ASSERT_FALSE(identifyByText(image, c.names, {}));
  expectIdentity(image, c.names, std::nullopt, {0, 1, 2, 3, kDirectNameUnits, kAll});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameIdentityOutsideTheImage,
    ::testing::Values(OutsideCase{"OneUnitPastTheEnd", {{0, 2}, {8, 2}}},
                      OutsideCase{"LastUnitHalfPastTheEnd", {{9, 1}}},
                      OutsideCase{"PositionPastTheEnd", {{11, 0}}},
                      OutsideCase{"PositionFarPastTheEnd", {{0xFFFFFFFF, 1}}},
                      // Twice the units wraps 32 bits to 0, to a length inside the image, and
                      // to the whole of 32 bits.
                      OutsideCase{"TwiceTheUnitsWrapsTo0", {{0, 0x80000000}}},
                      OutsideCase{"TwiceTheUnitsWrapsIntoTheImage", {{2, 0x80000002}}},
                      OutsideCase{"MostUnits", {{0, 0xFFFFFFFF}}},
                      OutsideCase{"AfterNamesThatLieInside", {{0, 1}, {2, 2}, {0, 1}, {10, 1}}},
                      OutsideCase{"BeforeNamesThatLieInside", {{12, 0}, {0, 5}, {0, 5}}}),
    [](const ::testing::TestParamInfo<OutsideCase>& info) { return info.param.name; });

struct RandomImages {
  const char* name;
  std::uint32_t seed;
  int images;
  std::uint32_t maxBytes;
  std::uint32_t letters;  // distinct byte values; 256 for any byte
  std::uint32_t maxNames;
};

// Byte values the small alphabets draw from, high ones included so that units reach 0xFFFF.
constexpr std::uint8_t kLetters[] = {0x41, 0x00, 0xFF, 0x80};

// engine() % n and not std::uniform_int_distribution, whose output the standard leaves open:
// the cases are the same with every library.
std::uint32_t below(std::mt19937& engine, std::uint32_t n) { return engine() % n; }

struct RandomSample {
  SchemaImage image;
  // A stretch of the image repeated elsewhere, apart from it: bytes [from, from + length) equal
  // those from to. Zero length when there is none.
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint32_t length = 0;
  std::vector<TextSpan> names;
};

SchemaImage randomBytes(std::mt19937& engine, const RandomImages& r) {
  SchemaImage image(below(engine, r.maxBytes + 1));
  for (std::uint8_t& byte : image) {
    byte =
        r.letters >= 256 ? static_cast<std::uint8_t>(engine()) : kLetters[below(engine, r.letters)];
  }
  return image;
}

// Units of a name that may be up to most long: often few, so that both ways of comparing get
// many names.
std::uint32_t randomUnits(std::mt19937& engine, std::uint32_t most) {
  return below(engine, 2) == 0 ? below(engine, most + 1) : below(engine, std::min(most, 9u) + 1);
}

// Many overlapping names: anywhere, the same span again, an earlier length elsewhere, and pairs
// of equal long names at either parity from a repeated stretch, which even random bytes then
// hold.
RandomSample randomSample(std::mt19937& engine, const RandomImages& r) {
  RandomSample s;
  s.image = randomBytes(engine, r);
  const auto size = static_cast<std::uint32_t>(s.image.size());
  if (size >= 4 && below(engine, 4) != 0) {
    const std::uint32_t length = 1 + below(engine, size / 2);
    const std::uint32_t from = below(engine, size - length + 1);
    const std::uint32_t to = below(engine, size - length + 1);
    if (from + length <= to || to + length <= from) {
      std::copy_n(s.image.begin() + from, length, s.image.begin() + to);
      s.from = from;
      s.to = to;
      s.length = length;
    }
  }
  s.names.resize(below(engine, r.maxNames + 1));
  for (std::size_t i = 0; i < s.names.size(); ++i) {
    const std::uint32_t mode = i > 0 ? below(engine, 8) : 7;
    if (mode == 0) {
      s.names[i] = s.names[below(engine, static_cast<std::uint32_t>(i))];
    } else if (mode == 1) {
      const std::uint32_t units = s.names[below(engine, static_cast<std::uint32_t>(i))].units;
      s.names[i] = {below(engine, size - 2 * units + 1), units};
    } else if (mode <= 4 && s.length >= 2) {
      const std::uint32_t offset = below(engine, s.length - 1);
      const std::uint32_t units = 1 + below(engine, (s.length - offset) / 2);
      s.names[i] = {s.from + offset, units};
      if (++i < s.names.size()) s.names[i] = {s.to + offset, units};
    } else {
      const std::uint32_t position = below(engine, size + 1);
      s.names[i] = {position, randomUnits(engine, (size - position) / 2)};
    }
  }
  return s;
}

class NameIdentityOnRandomImages : public ::testing::TestWithParam<RandomImages> {};

TEST_P(NameIdentityOnRandomImages, AgreesWithReadingEveryName) {
  const RandomImages& r = GetParam();
  std::mt19937 engine(r.seed);
  for (int i = 0; i < r.images; ++i) {
    const RandomSample sample = randomSample(engine, r);
    const SchemaImage& image = sample.image;
    const std::vector<TextSpan>& names = sample.names;
    SCOPED_TRACE(::testing::Message() << "image " << i << " of " << image.size() << " bytes, "
                                      << names.size() << " names");
    expectIdentity(image, names, identifyByText(image, names, {}),
                   {0, 1, 2, 3, 4, 6, 9, 17, kDirectNameUnits, kAll});
    if (::testing::Test::HasFailure()) return;
  }
}

TEST_P(NameIdentityOnRandomImages, OrdersAsSortingTheStringsDoes) {
  const RandomImages& r = GetParam();
  std::mt19937 engine(r.seed + 1000);
  for (int i = 0; i < r.images; ++i) {
    const RandomSample sample = randomSample(engine, r);
    SCOPED_TRACE(::testing::Message() << "image " << i << " of " << sample.image.size()
                                      << " bytes, " << sample.names.size() << " names");
    expectOrders(sample.image, sample.names, {0, 1, 2, 3, 4, 6, 9, 17, kDirectNameUnits, kAll});
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameIdentityOnRandomImages,
    ::testing::Values(RandomImages{"SmallOfTwoBytes", 20240601, 200, 40, 2, 40},
                      RandomImages{"SmallOfFourBytes", 20240602, 150, 64, 4, 60},
                      RandomImages{"LongOfOneByte", 20240603, 40, 600, 1, 30},
                      RandomImages{"LongOfTwoBytes", 20240604, 60, 1200, 2, 50},
                      RandomImages{"AnyBytes", 20240605, 100, 800, 256, 50}),
    [](const ::testing::TestParamInfo<RandomImages>& info) { return info.param.name; });

// Tables are mostly in name order, which is confirmed before anything is sorted. Names in order
// with repeats, and the same with the order broken only at the first or the last pair, must give
// what sorting the strings does.
TEST(NameIdentityOfOrderedNames, AgreesWithTheStringsInOrderAndOutOfItAtEitherEnd) {
  std::mt19937 engine(20261221);
  const char16_t letters[] = {u'a', u'b', u'\u0101', u'\n'};
  std::vector<std::u16string> strings(3000);
  for (std::u16string& string : strings) {
    string.resize(below(engine, 6));
    for (char16_t& unit : string) unit = letters[below(engine, 4)];
  }
  std::sort(strings.begin(), strings.end());
  std::u16string text;
  std::vector<TextSpan> inOrder;
  for (const std::u16string& string : strings) {
    inOrder.push_back(
        {static_cast<std::uint32_t>(2 * text.size()), static_cast<std::uint32_t>(string.size())});
    text += string;
  }
  const SchemaImage image = units(text);
  const auto firstDifferent = std::adjacent_find(strings.begin(), strings.end(), std::less<>());
  const auto lastDifferent = std::adjacent_find(strings.rbegin(), strings.rend(), std::greater<>());
  ASSERT_NE(firstDifferent, strings.end());
  struct Variant {
    const char* name;
    std::size_t swapped;  // names[swapped] and the one after it change places
  };
  for (const Variant& variant :
       {Variant{"in order", strings.size()},
        Variant{"first pair swapped", static_cast<std::size_t>(firstDifferent - strings.begin())},
        Variant{"last pair swapped",
                strings.size() - 2 - static_cast<std::size_t>(lastDifferent - strings.rbegin())}}) {
    SCOPED_TRACE(variant.name);
    std::vector<TextSpan> names = inOrder;
    if (variant.swapped < names.size())
      std::swap(names[variant.swapped], names[variant.swapped + 1]);
    expectIdentity(image, names, identifyByText(image, names, {}), {0, 3, kDirectNameUnits});
    expectOrders(image, names, {0, 3, kDirectNameUnits});
  }
}

// Tens and hundreds of thousands of names over a text of two letters and a rare unit above 0xFF,
// so that large groups share long prefixes: sorting cuts them by the highest varying byte, then
// by every byte, then compares; keys hold eight units, or four where one is above 0xFF, as at odd
// positions, which read units across two.
TEST(NameIdentityOfManyNames, AgreesWithTheStringsOnEveryWayOfSorting) {
  std::mt19937 engine(20261220);
  std::u16string text;
  for (int k = 0; k < 10000; ++k) {
    text += below(engine, 16) == 0 ? u'\u0101' : below(engine, 2) == 0 ? u'a' : u'b';
  }
  const SchemaImage image = units(text);
  for (const auto& [count, oddToo] :
       {std::pair{60000, false}, std::pair{60000, true}, std::pair{250000, true}}) {
    SCOPED_TRACE(::testing::Message()
                 << count << (oddToo ? " at any position" : " at even positions"));
    std::vector<TextSpan> names(count);
    for (TextSpan& name : names) {
      const std::uint32_t units =
          below(engine, 8) == 0 ? 64 + below(engine, 40) : below(engine, 30);
      std::uint32_t position = below(engine, static_cast<std::uint32_t>(image.size()) - 2 * units);
      if (!oddToo) position &= ~1u;
      name = {position, units};
    }
    const std::optional<Identity> byText = identifyByText(image, names, {});
    ASSERT_TRUE(byText);
    const Expected<IdentifiedNames> got = identifyNames(image, names);
    ASSERT_TRUE(got.ok());
    const std::vector<NameId>& ids = got->ids;
    const NameRecords& table = got->records;
    EXPECT_EQ(ids, byText->ids);
    ASSERT_EQ(table.size(), byText->table.size());
    for (std::size_t id = 0; id < table.size(); ++id) {
      ASSERT_EQ(table[id].order, byText->table[id].order) << "id " << id;
    }
  }
}

// Many names, where the one unit above 0xFF lies only in one of the last: packed into 8 bits,
// "a\u0100a" would lose the unit's high byte to the "a" before it and sort as "b\0a", after "b".
TEST(NameIdentityOfManyNames, PacksByTheUnitsThatAnyPartHolds) {
  std::mt19937 engine(20261221);
  std::u16string text;
  for (int k = 0; k < 4000; ++k) text += below(engine, 2) == 0 ? u'a' : u'b';
  const auto rare = static_cast<std::uint32_t>(text.size());
  text += u"a\u0100ab";
  const SchemaImage image = units(text);
  std::vector<TextSpan> names(100000);
  for (TextSpan& name : names) {
    const std::uint32_t units = 2 + below(engine, 6);
    name = {2 * below(engine, rare - units), units};
  }
  names[names.size() - 2] = {2 * rare, 3};
  names.back() = {2 * (rare + 3), 1};
  expectOrders(image, names, {kDirectNameUnits});
}

}  // namespace
}  // namespace apiset
