// Runs the real program, built to see its system directory under APISET_E2E_ROOT, on each case.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiset/schema.h"
#include "case_names.h"
#include "e2e_cases.h"
#include "e2e_support.h"
#include "module_shapes.h"
#include "odd_root.h"
#include "schema_fixture.h"

namespace apiset::e2e {

using test::operator<<;

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = APISET_E2E_ROOT;
const fs::path kSystemDirectory = kRoot / "Windows" / "System32";
const fs::path kSysnative = kRoot / "Windows" / "Sysnative";

void place(const EndToEndCase& c) {
  fs::remove_all(kRoot);
  fs::create_directories(kSystemDirectory);
  placeModule(c, kSystemDirectory, kSysnative);
}

RunResult run(const EndToEndCase& c) {
  std::vector<std::string> args = {APISET_E2E_PROGRAM};
  args.insert(args.end(), c.arguments.begin(), c.arguments.end());
  ChildSetup setup;
  setup.fileSizeLimit = c.fileSizeLimit;
  return runProcess(args, ownEnvironment(), c.stdoutToDevFull ? "/dev/full" : kRoot / "stdout",
                    kRoot / "stderr", c.endsWithin, setup);
}

class EndToEnd : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(EndToEnd, GivesExactBytesAndStatus) {
  const EndToEndCase& c = GetParam();
  place(c);
  const RunResult result = run(c);
  expectOutcome(c, result);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(endToEndCases()),
                         [](const auto& info) { return info.param.name; });

// Directories are fixed when the program is built, every character of them kept.
// The library's table written as the program writes it: one byte per code unit up to 0x00FF, a
// line feed as CR LF, " => " and CR LF; complete is false when a unit above 0x00FF stops the
// output, as it stops the program's.
std::string programBytes(const std::vector<Redirection>& table, bool& complete) {
  std::string bytes;
  complete = true;
  const auto put = [&](const Text& text) {
    for (std::uint32_t k = 0; k < text.units && complete; ++k) {
      if (text[k] > 0xFF) complete = false;
      if (complete && text[k] == u'\n') bytes.push_back('\r');
      if (complete) bytes.push_back(static_cast<char>(text[k]));
    }
  };
  for (const Redirection& line : table) {
    put(line.name);
    if (complete) bytes += " => ";
    put(line.host);
    if (!complete) break;
    bytes += "\r\n";
  }
  return bytes;
}

// readTable gives the program's table for every module that the program reads.
class LibraryTable : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(LibraryTable, IsTheProgramsTable) {
  const EndToEndCase& c = GetParam();
  const auto table = readTable(c.module.data(), c.module.size());
  if (c.expectedStatus == 1) {
    EXPECT_FALSE(table.ok());
    return;
  }
  ASSERT_TRUE(table.ok()) << reasonName(table.status().reason);
  bool complete = true;
  EXPECT_EQ(programBytes(*table, complete), c.expectedStdout);
  EXPECT_EQ(complete, c.expectedStatus == 0);
}

// readCompactTable gives readTable's status and, line by line, the same strings where they lie:
// readTable's vector is made through the Table's iterators, these lines through its index.
TEST_P(LibraryTable, CompactTableIsReadTables) {
  const EndToEndCase& c = GetParam();
  const auto table = readTable(c.module.data(), c.module.size());
  const auto compact = readCompactTable(c.module.data(), c.module.size());
  EXPECT_EQ(compact.status().reason, table.status().reason);
  EXPECT_EQ(compact.status().offset, table.status().offset);
  if (!table) return;
  ASSERT_EQ(compact->size(), table->size());
  EXPECT_EQ(compact->empty(), table->empty());
  for (std::size_t k = 0; k < table->size(); ++k) {
    const Redirection line = (*compact)[k];
    const Redirection& expected = (*table)[k];
    ASSERT_EQ(line.name.data, expected.name.data) << "line " << k;
    ASSERT_EQ(line.name.units, expected.name.units) << "line " << k;
    ASSERT_EQ(line.host.data, expected.host.data) << "line " << k;
    ASSERT_EQ(line.host.units, expected.host.units) << "line " << k;
  }
}

// The cases where the program reads a module's bytes and writes its table to a file that takes it.
std::vector<EndToEndCase> moduleCases() {
  std::vector<EndToEndCase> cases = endToEndCases();
  cases.erase(std::remove_if(cases.begin(), cases.end(),
                             [](const EndToEndCase& c) {
                               return c.place == Place::kNowhere || c.content != Content::kFile ||
                                      c.stdoutToDevFull || c.fileSizeLimit != 0;
                             }),
              cases.end());
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryTable, ::testing::ValuesIn(moduleCases()),
                         [](const auto& info) { return info.param.name; });

TEST(BuildSettings, DirectoryWithSemicolonAndQuotesIsTheOneRead) {
  const fs::path root = APISET_ODD_ROOT;
  fs::remove_all(root);
  EndToEndCase c;
  c.module = fixture::buildImage({fixture::single(u"api-odd", u"odd.dll")}).bytes;
  placeModule(c, root / "Windows" / "System32", root / "Windows" / "Sysnative");
  const RunResult result =
      runProcess({APISET_ODD_ROOT_PROGRAM}, ownEnvironment(), root / "stdout", root / "stderr");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "api-odd => odd.dll\r\n");
  fs::remove_all(root);
}

// The file system matches the module's name, and a Linux one matches it exactly: a module under
// another case of the name is not there at all.
TEST(ModuleName, OtherCaseIsNotFound) {
  EndToEndCase none;
  none.place = Place::kNowhere;
  place(none);
  const SchemaImage module =
      fixture::buildImage({fixture::single(u"api-upper", u"upper.dll")}).bytes;
  std::ofstream(kSystemDirectory / "APISETSCHEMA.DLL", std::ios::binary)
      .write(reinterpret_cast<const char*>(module.data()),
             static_cast<std::streamsize>(module.size()));
  const RunResult result = run(none);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// The namespace's entry count of a module of the layout of Windows 10 and 11, read here from the
// PE headers without the decoder: the count field of the ".apiset" section's raw data.
std::uint32_t win10EntryCount(const SchemaImage& m) {
  const auto u16 = [&](std::size_t at) { return std::uint32_t{m.at(at)} | m.at(at + 1) << 8; };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::uint32_t pe = u32(60);
  const std::uint32_t table = pe + 24 + u16(pe + 20);
  for (std::uint32_t i = 0; i < u16(pe + 6); ++i) {
    const std::size_t header = table + 40 * std::size_t{i};
    if (std::string(m.begin() + header, m.begin() + header + 8).rfind(".apiset", 0) == 0) {
      return u32(u32(header + 20) + 12);
    }
  }
  ADD_FAILURE() << "no .apiset section";
  return 0;
}

// Schema modules that no one here wrote: those of Debian's wine packages, one per architecture.
TEST(RealModules, WineSchemaModulesGiveTheirTable) {
  std::vector<fs::path> modules;
  const std::string list = APISET_WINE_SCHEMA_MODULES;
  for (std::size_t begin = 0, end; begin < list.size(); begin = end + 1) {
    end = std::min(list.find(':', begin), list.size());
    modules.emplace_back(list.substr(begin, end - begin));
  }
  if (modules.empty()) GTEST_SKIP() << "Debian's libwine packages are not installed";
  for (const fs::path& module : modules) {
    SCOPED_TRACE(module.string());
    EndToEndCase c;
    const std::string bytes = readFile(module);
    ASSERT_FALSE(bytes.empty());
    c.module.assign(bytes.begin(), bytes.end());
    place(c);
    const RunResult result = run(c);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    expectWineModuleTable(result.out);
    const auto table = readTable(c.module.data(), c.module.size());
    ASSERT_TRUE(table.ok());
    bool complete = false;
    EXPECT_EQ(programBytes(*table, complete), result.out) << "the library's table differs";
    EXPECT_TRUE(complete);

    // The whole namespace: every entry, and the first of each name has the table's host.
    const auto schema = readSchema(c.module.data(), c.module.size());
    ASSERT_TRUE(schema.ok());
    EXPECT_EQ(schema->layout, Layout::kWindows10);
    EXPECT_EQ(schema->entries.size(), win10EntryCount(c.module));
    std::map<std::u16string, std::u16string> hosts;
    for (const Redirection& line : *table) hosts.emplace(line.name.str(), line.host.str());
    std::set<std::u16string> seen;
    for (const Entry& entry : schema->entries) {
      if (!seen.insert(entry.name.str()).second) continue;
      const std::u16string host = entry.values.empty() ? u"" : entry.values[0].host.str();
      EXPECT_EQ(hosts.at(entry.name.str()), host);
      if (!entry.values.empty()) {
        EXPECT_TRUE(entry.values[0].importer.empty());
      }
    }
    EXPECT_EQ(seen.size(), table->size());
  }
}

// The program run on module gives the report of table, whole, with no error.
void expectWholeReport(const SchemaImage& module, const ApiSetMap& table) {
  EndToEndCase c;
  c.module = module;
  place(c);
  const RunResult result = run(c);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string expected = fixture::reportBytes(table);
  EXPECT_EQ(result.out.size(), expected.size());
  EXPECT_TRUE(result.out == expected) << "the report's bytes differ";
}

// A table whose work arrays are the program's own large blocks, each mapped apart and given back
// when freed (src/app/mapped_work_memory.h): a chain of aliases, each queued before the API set it
// refers to, keeps the most arrays at once, and its end's host must reach every name.
TEST(LargeTables, AliasChainGivesEveryNameTheHostAtItsEnd) {
  constexpr std::size_t kCount = 60000;
  std::vector<fixture::ApiSetSpec> apiSets;
  ApiSetMap table;
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::string ascii = "api-ms-win-chain-l1-1-" + std::to_string(i * 7919 % kCount);
    const std::u16string name(ascii.begin(), ascii.end());
    apiSets.push_back(i + 1 < kCount ? fixture::alias(name, i + 1)
                                     : fixture::single(name, u"end.dll"));
    table.emplace(name, u"end.dll");
  }
  expectWholeReport(fixture::buildImage(apiSets).bytes, table);
}

// An image of many large pages, which the program faults in with several threads before the
// read fills it: strings from every part of it must come out as they are in the module.
TEST(LargeTables, ImageOfManyLargePagesComesOutWhole) {
  constexpr std::size_t kCount = 320000;
  std::vector<fixture::ApiSetSpec> apiSets;
  ApiSetMap table;
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::string name = "api-ms-win-pages-l1-1-" + std::to_string(i * 7919 % kCount);
    const std::string host = "host-" + std::to_string(i % 1009) + ".dll";
    apiSets.push_back(fixture::single(std::u16string(name.begin(), name.end()),
                                      std::u16string(host.begin(), host.end())));
    table.emplace(apiSets.back().name, apiSets.back().host);
  }
  const SchemaImage module = fixture::buildImage(apiSets).bytes;
  // Four threads' worth: four parts of at least 4 large pages each.
  ASSERT_GE(module.size(), std::size_t{32} << 20);
  expectWholeReport(module, table);
}

// The modules, made when a test runs.
SchemaImage limitedModule(const std::string& shape) {
  constexpr std::size_t kCount = 350000;
  if (shape == "chain") return fixture::buildImage(bench::chainApiSets(kCount)).bytes;
  return fixture::buildImage(bench::scatteredApiSets(kCount)).bytes;
}

class AddressSpaceLimit : public ::testing::TestWithParam<std::string> {};

// The program under test is built as these tests are.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The program under a limit of limitKib KiB on its address space.
RunResult runUnder(std::uint64_t limitKib) {
  const std::vector<std::string> args = {
      "/bin/sh",         "-c", "ulimit -v \"$1\" && exec \"$2\"", "sh", std::to_string(limitKib),
      APISET_E2E_PROGRAM};
  return runProcess(args, ownEnvironment(), kRoot / "stdout", kRoot / "stderr");
}

// A large module under a limit on the program's address space (ulimit -v): at every limit from
// 1.6 x its peak resident set size up the report is whole, and far below that the run ends with
// status 2 and one line naming the error. Threads that each took an arena of the C library's heap
// (64 MiB of address space) and a stack of 8 MiB made the chain fail at 3.4 and 4.4 x its peak at
// this size, and at 1.6 to 2.2 x at a million API sets. The image holds four large pages for
// each faulting thread.
TEST_P(AddressSpaceLimit, PassesFromPeakTimesOnePointSixAndFailsWithOneLineFarBelow) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow: no ulimit -v";
  EndToEndCase c;
  c.module = limitedModule(GetParam());
  ASSERT_GE(c.module.size(), std::size_t{32} << 20);
  place(c);
  const RunResult free = run(c);
  ASSERT_EQ(free.status, 0) << free.err;
  ASSERT_GT(free.peakKib, 0);
  const auto peak = static_cast<std::uint64_t>(free.peakKib);
  for (std::uint64_t tenths = 16; tenths <= 50; tenths += 2) {
    SCOPED_TRACE(::testing::Message() << tenths / 10.0 << " x the peak of " << peak << " KiB");
    const RunResult limited = runUnder(peak * tenths / 10);
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_TRUE(limited.out == free.out) << "the report's bytes differ";
  }
  // Below the image's size: the program starts, and its image cannot be had.
  const RunResult starved = runUnder(c.module.size() / 1024 * 3 / 4);
  EXPECT_EQ(starved.status, 2);
  EXPECT_EQ(starved.out, "");
  EXPECT_EQ(starved.err, "apiset-table: std::bad_alloc\n");
}

INSTANTIATE_TEST_SUITE_P(Shapes, AddressSpaceLimit, ::testing::Values("scattered", "chain"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace apiset::e2e
