// Runs the real program, built to see its system directory under APISET_E2E_ROOT, on each case.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_names.h"
#include "e2e_cases.h"
#include "e2e_support.h"
#include "odd_root.h"
#include "schema_fixture.h"

namespace apiset::e2e {

using testing::operator<<;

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
  }
}

}  // namespace
}  // namespace apiset::e2e
