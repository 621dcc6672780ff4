#include "apiset/table_assembly.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiset/image_reader.h"
#include "apiset_map.h"
#include "case_names.h"

namespace apiset {
namespace {

// "abcdefgh" in UTF-16LE: every string below is a stretch of it.
const SchemaImage kImage = [] {
  SchemaImage bytes;
  for (const char c : std::string("abcdefgh")) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  return bytes;
}();

NameRecord named(std::uint32_t position, std::uint32_t units, std::optional<TextSpan> host,
                 std::uint32_t order) {
  return NameRecord{{position, units}, host, order};
}

struct AssemblyCase {
  const char* name;
  NameRecords names;
  std::optional<ApiSetMap> map;  // nothing: assembly fails
};

using testing::operator<<;

class TableAssembly : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(TableAssembly, PlacesEachHostedNameAtItsOrder) {
  std::vector<TableLine> lines = {{{0, 1}, {0, 1}}};  // left over: must go in every case
  const bool ok = assembleTable(kImage, GetParam().names, lines);
  ASSERT_EQ(ok, GetParam().map.has_value());
  if (!ok) {
    EXPECT_TRUE(lines.empty());
    return;
  }
  // The map puts its copy in code-unit order, so equal maps and strictly rising names mean the
  // lines came in that order.
  const ApiSetMap copied = copyApiSetMap(kImage, lines);
  EXPECT_EQ(copied, *GetParam().map);
  EXPECT_EQ(lines.size(), copied.size());
  auto expected = GetParam().map->begin();
  for (const TableLine& line : lines) {
    ASSERT_TRUE(lies(kImage, line.name));
    EXPECT_EQ(copyText(kImage, line.name), expected++->first);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableAssembly,
    ::testing::Values(
        AssemblyCase{"Empty", {}, ApiSetMap{}},
        // Ids in table order, orders the other way round; the one without a host is left out.
        AssemblyCase{"OrdersDecideAndNamesWithoutHostAreLeftOut",
                     {named(8, 2, TextSpan{0, 1}, 3), named(4, 3, TextSpan{2, 1}, 1),
                      named(2, 1, std::nullopt, 0), named(6, 2, TextSpan{14, 1}, 2)},
                     ApiSetMap{{u"cde", u"b"}, {u"de", u"h"}, {u"ef", u"a"}}},
        AssemblyCase{"EmptyNameAndHost", {named(16, 0, TextSpan{16, 0}, 0)}, ApiSetMap{{u"", u""}}},
        AssemblyCase{"TwoNamesOfOneOrder",
                     {named(0, 1, TextSpan{0, 1}, 0), named(2, 1, TextSpan{0, 1}, 0)},
                     std::nullopt},
        AssemblyCase{"OrderPastTheTable",
                     {named(0, 1, TextSpan{0, 1}, 0), named(2, 1, TextSpan{0, 1}, 2)},
                     std::nullopt},
        AssemblyCase{"NameOutsideTheImage",
                     {named(0, 1, TextSpan{0, 1}, 1), named(14, 2, TextSpan{0, 1}, 0)},
                     std::nullopt},
        AssemblyCase{"HostOutsideTheImage", {named(0, 1, TextSpan{17, 0}, 0)}, std::nullopt},
        // A name without a host is not written, but it still must lie within the image.
        AssemblyCase{"UnhostedNameOutsideTheImage",
                     {named(0, 1, TextSpan{0, 1}, 0), named(0, 9, std::nullopt, 1)},
                     std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apiset
