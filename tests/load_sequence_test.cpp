#include "app/load_sequence.h"

#include <algorithm>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "app/byte_report_stream.h"
#include "app/program.h"
#include "libapiset/image_reader.h"
#include "schema_fixture.h"
#include "test_support.h"

namespace apiset {
namespace {

using fixture::single;
using test::CountingQueries;
using test::TempDirectory;
using test::u16;

class LoadSequence : public ::testing::Test {
 protected:
  void putModule(const SchemaImage& bytes) {
    test::writeFile(root_.path() / "System32" / "apisetschema.dll", bytes);
  }
  // The load's lines copied out as strings into map, which holds other lines before; none on
  // failure.
  bool load(ApiSetMap& map) {
    CountingQueries queries(u16(root_.path() / "System32"), u16(root_.path()));
    const Expected<ApiSetTable> table = loadApiSetTable(queries);
    map = table ? copyApiSetMap(table->lines) : ApiSetMap{};
    return table.ok();
  }
  TempDirectory root_;
  ApiSetMap map_ = {{u"left-over", u"from before"}};
};

TEST_F(LoadSequence, NoModuleIsSuccessWithAnEmptyMap) {
  EXPECT_TRUE(load(map_));
  EXPECT_TRUE(map_.empty());
}

// A file of zero bytes is present but unreadable as a module, so it fails where an absent file
// succeeds.
TEST_F(LoadSequence, EmptyModuleFailsWithAnEmptyMap) {
  putModule({});
  EXPECT_FALSE(load(map_));
  EXPECT_TRUE(map_.empty());
}

// A failure says which: a module that cannot be read whole, or the decoding's own reason.
TEST_F(LoadSequence, FailureSaysWhetherTheFileOrTheDecodingFailed) {
  CountingQueries queries(u16(root_.path() / "System32"), u16(root_.path()));
  putModule({});
  EXPECT_EQ(loadApiSetTable(queries).status().reason, Reason::kModuleUnreadable);
  fixture::ImageSpec plan;
  plan.apiSets = {single(u"api-a", u"a.dll")};
  plan.sectionName = ".data";
  putModule(fixture::buildImage(plan).bytes);
  EXPECT_EQ(loadApiSetTable(queries).status().reason, Reason::kSectionMissing);
}

TEST_F(LoadSequence, ModuleWithoutTheSectionFails) {
  fixture::ImageSpec plan;
  plan.apiSets = {single(u"api-a", u"a.dll")};
  // The section's name is the one setting changed beside the API set itself.
  plan.sectionName = ".data";
  putModule(fixture::buildImage(plan).bytes);
  EXPECT_FALSE(load(map_));
  EXPECT_TRUE(map_.empty());
}

TEST_F(LoadSequence, EmptyNamespaceIsSuccess) {
  putModule(fixture::buildImage(fixture::ImageSpec{}).bytes);
  EXPECT_TRUE(load(map_));
  EXPECT_TRUE(map_.empty());
}

TEST_F(LoadSequence, FailureAfterDecodedEntriesLeavesTheMapEmpty) {
  std::vector<fixture::ApiSetSpec> apiSets = {
      single(u"api-a", u"a.dll"), single(u"api-b", u"b.dll"), single(u"api-c", u"c.dll")};
  // The fault sits in the last entry, behind two sound ones whose lines must not survive it.
  apiSets[2].valueCount = 0;
  putModule(fixture::buildImage(apiSets).bytes);
  EXPECT_FALSE(load(map_));
  EXPECT_TRUE(map_.empty());
}

TEST_F(LoadSequence, RepeatedLoadsGiveTheSameTable) {
  putModule(fixture::buildImage(fixture::sampleApiSets()).bytes);
  ASSERT_TRUE(load(map_));
  const ApiSetMap first = map_;
  // This load begins with the first one's lines in the table and must replace them.
  ASSERT_TRUE(load(map_));
  EXPECT_EQ(map_, first);
  EXPECT_EQ(first.size(), fixture::sampleApiSets().size());
  EXPECT_EQ(first.at(u"api-ms-win-core-processthreads-l1-1-8"), u"kernel32.dll");
}

// Any table of distinct names, with aliases that lead to a single-value API set through chains in
// any order, decodes to exactly that table.
TEST(DecodeSchemaImage, GivesTheTableThatTheModuleWasBuiltFrom) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 200; ++round) {
    const int count = 1 + static_cast<int>(random() % 60);
    std::vector<fixture::ApiSetSpec> apiSets;
    std::vector<int> target(count, -1);  // -1: a single-value API set
    for (int i = 0; i < count; ++i) {
      // The letter and the count of zeros together make each name distinct: i = 1 ends in "0" and
      // i = 27 in "00", both with the letter b.
      std::u16string name = u"api-" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                            (random() % 2 ? u"-L" : u"-l") + std::u16string(1 + i / 26, u'0');
      // Aliases point at any earlier or later entry, but chains must end in a single-value one.
      if (i > 0 && random() % 2) target[i] = static_cast<int>(random() % i);
      // The alias index 0 is a placeholder, since the real one is known only after the shuffle.
      apiSets.push_back(target[i] < 0 ? single(name, u"host" + name + u".dll")
                                      : fixture::alias(name, 0));
    }
    // Shuffle the table so that aliases come before and after what they refer to.
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<int> position(count);
    // The inverse of order: with order {2, 0, 1}, original 2 sits in slot 0, so position[2] = 0.
    // An alias must name the slot its target moved to.
    for (int i = 0; i < count; ++i) position[order[i]] = i;
    std::vector<fixture::ApiSetSpec> table;
    ApiSetMap expected;
    for (int i = 0; i < count; ++i) {
      const int original = order[i];
      fixture::ApiSetSpec plan = apiSets[original];
      if (target[original] >= 0) plan.aliasOf = position[target[original]];
      // Each target is a smaller index than its alias and entry 0 is never an alias, so the walk
      // ends: 5 to 3 to 0, say, gives entry 0's host.
      int end = original;
      while (target[end] >= 0) end = target[end];
      expected[plan.name] = apiSets[end].host;
      table.push_back(plan);
    }
    ApiSetMap map;
    ASSERT_TRUE(test::decodeToMap(fixture::buildImage(table).bytes, map)) << "round " << round;
    ASSERT_EQ(map, expected) << "round " << round;
  }
}

// The names of lines, read out of the image.
std::vector<Utf16String> lineNames(const SchemaImage& image,
                                   const std::vector<Redirection>& lines) {
  std::vector<Utf16String> names;
  for (const Redirection& line : lines) {
    // A name points into the image's own bytes, two per code unit, so its end must not pass the
    // image's end.
    EXPECT_TRUE(line.name.data >= image.data() &&
                line.name.data + 2 * std::size_t{line.name.units} <= image.data() + image.size());
    names.push_back(line.name.str());
  }
  return names;
}

// Names in scattered table order, of both layouts: the lines come in code-unit order, one per
// name.
TEST(ReadTable, GivesLinesInCodeUnitOrder) {
  std::mt19937 random(20261221);
  for (int round = 0; round < 50; ++round) {
    const std::size_t count = 1 + random() % 300;
    std::vector<Utf16String> names;
    for (std::size_t i = 0; i < count; ++i) {
      Utf16String name;
      const std::size_t units = random() % 80;  // some long enough to be compared through ranks
      // U+00E9 sorts before U+0100 by unit, yet after it if little-endian bytes were compared in
      // memory order. Zero units are possible too, giving empty names.
      for (std::size_t k = 0; k < units; ++k) name += u"aAb-\u00e9\u0100\uffff"[random() % 7];
      names.push_back(name);
    }
    std::vector<fixture::ApiSetSpec> win7;
    std::vector<fixture::Win10ApiSetSpec> win10;
    for (const Utf16String& name : names) {
      win7.push_back(single(name, u"h.dll"));
      win10.push_back(fixture::win10(name, u"h.dll"));
    }
    std::vector<Utf16String> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // Short random names can repeat, and a repeated name must give one line.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // The names read from an image point into it, and the braced list keeps both images alive for
    // the whole loop.
    for (const SchemaImage& image :
         {fixture::buildImage(win7).bytes, fixture::buildWin10Image(win10).bytes}) {
      const Expected<std::vector<Redirection>> lines = readTable(image.data(), image.size());
      ASSERT_TRUE(lines) << "round " << round;
      ASSERT_EQ(lineNames(image, *lines), sorted) << "round " << round;
    }
  }
}

// The status and the one line on errors for an error that the filesystem raises.
TEST(Program, UnhandledErrorEndsTheRunWithStatus2) {
  TempDirectory root;
  std::filesystem::create_directories(root.path() / "System32");
  // The relative target resolves in the link's own directory, so the link leads to itself and
  // following it is an error, not a missing file.
  std::filesystem::create_symlink("apisetschema.dll",
                                  root.path() / "System32" / "apisetschema.dll");
  CountingQueries queries(u16(root.path() / "System32"), u16(root.path()));
  ByteReportStream out(-1);
  std::ostringstream errors;
  EXPECT_EQ(runProgram(queries, out, errors), kExitUnhandledError);
  const std::string text = errors.str();
  EXPECT_EQ(text.rfind("apiset-table: ", 0), 0u) << text;
  // The first newline is also the last character, so the text is exactly one line.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

TEST(Program, ReportThatCannotBeWrittenEndsWithStatus3) {
  TempDirectory root;
  test::writeFile(root.path() / "System32" / "apisetschema.dll",
                  fixture::buildImage({single(u"api-a", u"a.dll")}).bytes);
  CountingQueries queries(u16(root.path() / "System32"), u16(root.path()));
  ByteReportStream out(-1);  // every write fails
  std::ostringstream errors;
  EXPECT_EQ(runProgram(queries, out, errors), kExitReportIncomplete);
  // The failed report shows in the status alone, unlike the unhandled error above, which also
  // writes a line.
  EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace apiset
