#include "apiset/comparison.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiset/schema.h"
#include "schema_fixture.h"

namespace apiset {
namespace {

using fixture::alias;
using fixture::importerSpecific;
using fixture::single;
using fixture::Win10ApiSetSpec;

std::string narrow(const Text& text) {
  std::string out;
  for (std::uint32_t k = 0; k < text.units; ++k) out += static_cast<char>(text[k]);
  return out;
}

// A line as the comparison's readers show it: "HOST; IMPORTER: HOST ...".
std::string hosts(const Table& table, std::uint32_t k) {
  std::string out = narrow(table[k].host);
  const Table::Importers importers = table.importers(k);
  for (std::size_t v = 0; v < importers.size(); ++v) {
    out += "; " + narrow(importers[v].importer) + ": " + narrow(importers[v].host);
  }
  return out;
}

std::vector<std::string> lines(const Table& table) {
  std::vector<std::string> out;
  for (std::uint32_t k = 0; k < table.size(); ++k) {
    out.push_back(narrow(table[k].name) + " => " + hosts(table, k));
  }
  return out;
}

std::vector<std::string> differences(const SchemaImage& before, const SchemaImage& after) {
  const Expected<Table> a = readTableWithImporters(before.data(), before.size());
  const Expected<Table> b = readTableWithImporters(after.data(), after.size());
  EXPECT_TRUE(a.ok() && b.ok());
  std::vector<std::string> out;
  for (const Difference& d : compareTables(*a, *b)) {
    switch (d.change) {
      case Change::kAdded:
        EXPECT_EQ(d.before, Difference::kNoLine);
        out.push_back("+ " + narrow((*b)[d.after].name) + " => " + hosts(*b, d.after));
        break;
      case Change::kRemoved:
        EXPECT_EQ(d.after, Difference::kNoLine);
        out.push_back("- " + narrow((*a)[d.before].name) + " => " + hosts(*a, d.before));
        break;
      case Change::kRehosted:
        EXPECT_EQ(narrow((*a)[d.before].name), narrow((*b)[d.after].name));
        out.push_back("~ " + narrow((*b)[d.after].name) + " => " + hosts(*b, d.after) + " (was " +
                      hosts(*a, d.before) + ")");
        break;
    }
  }
  return out;
}

SchemaImage win7(std::vector<fixture::ApiSetSpec> apiSets) {
  return fixture::buildImage(std::move(apiSets)).bytes;
}

SchemaImage win10(std::vector<Win10ApiSetSpec> apiSets) {
  return fixture::buildWin10Image(std::move(apiSets)).bytes;
}

// x refers to y and to z, y to w: the queue gives x z's host on its first sweep, before y has
// w's. Whatever resolves the aliases again by name must not see x as w's.
const std::vector<fixture::ApiSetSpec> kAliasesOfAliases = {
    alias(u"x-l1-1-0", 2), alias(u"x-l1-1-0", 3), alias(u"y-l1-1-0", 4),
    single(u"z-l1-1-0", u"z.dll"), single(u"w-l1-1-0", u"w.dll")};

TEST(TableWithImporters, EachLineHasTheHostsOfTheEntryThatGaveItsHost) {
  const SchemaImage seven = win7({importerSpecific(u"a-l1-1-0", u"k32.dll", u"k32.dll", u"kb.dll"),
                                  alias(u"b-l1-1-0", 0), single(u"c-l1-1-0", u"c.dll")});
  const Expected<Table> table7 = readTableWithImporters(seven.data(), seven.size());
  ASSERT_TRUE(table7.ok());
  // An alias takes the default host only.
  EXPECT_EQ(lines(*table7), (std::vector<std::string>{"a-l1-1-0 => k32.dll; k32.dll: kb.dll",
                                                      "b-l1-1-0 => k32.dll", "c-l1-1-0 => c.dll"}));

  // Of two entries of one name the first gives the host, with its own later values; one without
  // values gives an empty host and none.
  const SchemaImage ten = win10({{u"n-l1-1-0", {{u"", u"a.dll"}, {u"i1.dll", u"h1.dll"}}},
                                 {u"n-l1-1-0", {{u"", u"b.dll"}, {u"i2.dll", u"h2.dll"}}},
                                 {u"e-l1-1-0", {}},
                                 {u"e-l1-1-0", {{u"", u"e.dll"}, {u"i3.dll", u"h3.dll"}}}});
  const Expected<Table> table10 = readTableWithImporters(ten.data(), ten.size());
  ASSERT_TRUE(table10.ok());
  EXPECT_EQ(lines(*table10),
            (std::vector<std::string>{"e-l1-1-0 => ", "n-l1-1-0 => a.dll; i1.dll: h1.dll"}));

  // The same lines as the program's table, which has no importer-specific hosts.
  for (const SchemaImage* image : {&seven, &ten}) {
    const Expected<Table> compact = readCompactTable(image->data(), image->size());
    const Expected<Table> full = readTableWithImporters(image->data(), image->size());
    ASSERT_EQ(compact->size(), full->size());
    for (std::size_t k = 0; k < compact->size(); ++k) {
      EXPECT_EQ((*compact)[k].name.str(), (*full)[k].name.str());
      EXPECT_EQ((*compact)[k].host.data, (*full)[k].host.data);
      EXPECT_EQ((*compact)[k].host.units, (*full)[k].host.units);
      EXPECT_TRUE(compact->importers(k).empty());
    }
  }
}

struct ComparisonCase {
  const char* name;
  SchemaImage before;
  SchemaImage after;
  std::vector<std::string> expected;
};

class Comparison : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(Comparison, GivesTheApiSetsThatDifferInTableOrder) {
  EXPECT_EQ(differences(GetParam().before, GetParam().after), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Comparison,
    ::testing::Values(
        ComparisonCase{"AliasOfAliasesAsTheTableResolvesIt",
                       win7(kAliasesOfAliases),
                       win7({single(u"x-l1-1-0", u"z.dll"), single(u"y-l1-1-0", u"w.dll"),
                             single(u"z-l1-1-0", u"z.dll"), single(u"w-l1-1-0", u"w.dll")}),
                       {}},
        ComparisonCase{"AliasOfAliasesAgainstAnotherHost",
                       win7(kAliasesOfAliases),
                       win7({single(u"x-l1-1-0", u"w.dll"), single(u"y-l1-1-0", u"w.dll"),
                             single(u"z-l1-1-0", u"z.dll"), single(u"w-l1-1-0", u"w.dll")}),
                       {"~ x-l1-1-0 => w.dll (was z.dll)"}},
        ComparisonCase{"DuplicateNamesOnlyTheFirstEntryCounts",
                       win10({{u"n-l1-1-0", {{u"", u"a.dll"}, {u"i1.dll", u"h1.dll"}}},
                              {u"n-l1-1-0", {{u"", u"b.dll"}, {u"i2.dll", u"h2.dll"}}}}),
                       win10({{u"n-l1-1-0", {{u"", u"A.DLL"}, {u"I1.dll", u"h1.DLL"}}}}),
                       {}},
        ComparisonCase{"DuplicateNamesTheSecondEntrysValuesAreNotTheLines",
                       win10({{u"n-l1-1-0", {{u"", u"a.dll"}, {u"i1.dll", u"h1.dll"}}},
                              {u"n-l1-1-0", {{u"", u"b.dll"}, {u"i2.dll", u"h2.dll"}}}}),
                       win10({{u"n-l1-1-0", {{u"", u"a.dll"}, {u"i2.dll", u"h2.dll"}}}}),
                       {"~ n-l1-1-0 => a.dll; i2.dll: h2.dll (was a.dll; i1.dll: h1.dll)"}},
        ComparisonCase{"DuplicateNamesAnEmptyFirstHostCounts",
                       win10({{u"e-l1-1-0", {}}, {u"e-l1-1-0", {{u"", u"e.dll"}}}}),
                       win10({{u"e-l1-1-0", {{u"", u"e.dll"}}}}),
                       {"~ e-l1-1-0 => e.dll (was )"}},
        ComparisonCase{
            "AddedRemovedAndRehostedMergedByName",
            win10({Win10ApiSetSpec{u"a-l1-1-0", {{u"", u"x.dll"}}},
                   Win10ApiSetSpec{u"b-l1-1-0", {{u"", u"y.dll"}}},
                   Win10ApiSetSpec{u"c-l1-1-0", {{u"", u"z.dll"}}}}),
            win10({Win10ApiSetSpec{u"d-l1-1-0", {{u"", u"v.dll"}}},
                   Win10ApiSetSpec{u"c-l1-1-0", {{u"", u"w.dll"}}},
                   Win10ApiSetSpec{u"b-l1-1-0", {{u"", u"Y.DLL"}}}}),
            {"- a-l1-1-0 => x.dll", "~ c-l1-1-0 => w.dll (was z.dll)", "+ d-l1-1-0 => v.dll"}},
        ComparisonCase{"AnImporterMoreOrLessIsRehosted",
                       win10({{u"a-l1-1-0", {{u"", u"x.dll"}, {u"i.dll", u"h.dll"}}},
                              {u"b-l1-1-0", {{u"", u"y.dll"}}}}),
                       win10({{u"a-l1-1-0", {{u"", u"x.dll"}}},
                              {u"b-l1-1-0", {{u"", u"y.dll"}, {u"i.dll", u"y.dll"}}}}),
                       {"~ a-l1-1-0 => x.dll (was x.dll; i.dll: h.dll)",
                        "~ b-l1-1-0 => y.dll; i.dll: y.dll (was y.dll)"}},
        ComparisonCase{"NamesDifferingInCaseAreDifferentApiSets",
                       win10({Win10ApiSetSpec{u"A-l1-1-0", {{u"", u"x.dll"}}}}),
                       win10({Win10ApiSetSpec{u"a-l1-1-0", {{u"", u"x.dll"}}}}),
                       {"- A-l1-1-0 => x.dll", "+ a-l1-1-0 => x.dll"}},
        ComparisonCase{"AcrossLayouts",
                       win7({single(u"a-l1-1-0", u"x.dll")}),
                       win10({{u"a-l1-1-0", {{u"", u"x.dll"}, {u"i.dll", u"h.dll"}}}}),
                       {"~ a-l1-1-0 => x.dll; i.dll: h.dll (was x.dll)"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apiset
