// Runs the Windows program under Wine on the shared end-to-end cases, in the prefix that the
// wine_prefix fixture makes. The 32-bit program's system directory there is syswow64; its
// Sysnative alias reaches system32.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_cases.h"
#include "e2e_support.h"
#include "schema_fixture.h"

namespace apiset::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kPrefix = APISET_WINE_PREFIX;
const fs::path kProgram = APISET_WINDOWS_PROGRAM;
const fs::path kWindows = kPrefix / "drive_c" / "windows";
const fs::path kSystemDirectory = kWindows / "syswow64";
const fs::path kSysnativeTarget = kWindows / "system32";
const fs::path kOutPath = kPrefix.parent_path() / "wine-stdout";
const fs::path kErrPath = kPrefix.parent_path() / "wine-stderr";

// Leaves neither place with a schema module, then puts the case's module in its place.
void place(const EndToEndCase& c) {
  fs::remove_all(kSystemDirectory / "apisetschema.dll");
  fs::remove_all(kSysnativeTarget / "apisetschema.dll");
  placeModule(c, kSystemDirectory, kSysnativeTarget);
}

// The test runner's environment, without a display and with Wine told only what the prefix needs.
std::vector<std::string> wineEnvironment() {
  std::vector<std::string> variables;
  for (const std::string& variable : ownEnvironment()) {
    if (variable.rfind("WINE", 0) == 0 || variable.rfind("DISPLAY=", 0) == 0 ||
        variable.rfind("WAYLAND_DISPLAY=", 0) == 0) {
      continue;
    }
    variables.push_back(variable);
  }
  const std::string wine = APISET_WINE_ENVIRONMENT;
  for (std::size_t begin = 0, end; begin < wine.size(); begin = end + 1) {
    end = std::min(wine.find('\n', begin), wine.size());
    variables.push_back(wine.substr(begin, end - begin));
  }
  return variables;
}

RunResult runUnderWine(const std::vector<std::string>& arguments, bool stdoutToDevFull,
                       const ChildSetup& setup = {}) {
  if (setup.fileSizeLimit != 0) {
    // The prefix's server, which writes the registry, must not be one that this run starts under
    // the limit; with one running already, this ends at once.
    runProcess({"wineserver", "-p30"}, wineEnvironment(), kOutPath, kErrPath);
  }
  std::vector<std::string> args = {"wine", kProgram.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return runProcess(args, wineEnvironment(), stdoutToDevFull ? "/dev/full" : kOutPath, kErrPath,
                    std::chrono::milliseconds(0), setup);
}

void expectPrefixAndProgram() {
  ASSERT_TRUE(fs::is_directory(kSystemDirectory)) << "no Wine prefix at " << kPrefix;
  ASSERT_TRUE(fs::is_regular_file(kProgram)) << "no Windows program at " << kProgram;
}

class WineEndToEnd : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(WineEndToEnd, GivesExactBytesAndStatus) {
  ASSERT_NO_FATAL_FAILURE(expectPrefixAndProgram());
  const EndToEndCase& c = GetParam();
  if (needsPosixFileSystem(c.content)) GTEST_SKIP() << "no such file on a Windows file system";
  place(c);
  // Wine leaves the file-size signal's action as the program found it, and a Windows program
  // cannot change it: the limit is a write error only when whoever starts Wine ignores the signal.
  ChildSetup setup;
  setup.fileSizeLimit = c.fileSizeLimit;
  setup.fileSizeSignalIgnored = c.fileSizeLimit != 0;
  const RunResult result = runUnderWine(c.arguments, c.stdoutToDevFull, setup);
  expectOutcome(c, result);
}

// Started with the signal's default action, the program is ended by it where the limit stops a
// write, with the bytes up to the limit written.
TEST(WineFileSizeLimit, SignalNotIgnoredEndsTheRunAtTheLimit) {
  ASSERT_NO_FATAL_FAILURE(expectPrefixAndProgram());
  for (const EndToEndCase& c : endToEndCases()) {
    if (c.fileSizeLimit == 0) continue;
    SCOPED_TRACE(c.name);
    place(c);
    ChildSetup setup;
    setup.fileSizeLimit = c.fileSizeLimit;
    const RunResult result = runUnderWine(c.arguments, false, setup);
    EXPECT_EQ(result.status, 128 + SIGXFSZ);
    EXPECT_EQ(result.out, c.expectedStdout);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WineEndToEnd, ::testing::ValuesIn(endToEndCases()),
                         [](const auto& info) { return info.param.name; });

// With a module in both places, the system directory's is the one reported.
TEST(WineSchemaLocation, SystemDirectoryComesBeforeSysnative) {
  ASSERT_NO_FATAL_FAILURE(expectPrefixAndProgram());
  EndToEndCase wow;
  wow.module = fixture::buildImage({fixture::single(u"api-in-syswow64", u"wow.dll")}).bytes;
  EndToEndCase native;
  native.place = Place::kSysnative;
  native.module = fixture::buildImage({fixture::single(u"api-in-system32", u"native.dll")}).bytes;
  place(wow);
  placeModule(native, kSystemDirectory, kSysnativeTarget);
  const RunResult result = runUnderWine({}, false);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "api-in-syswow64 => wow.dll\r\n");
}

// Wine matches the module's name without regard to case, as Windows does.
TEST(WineSchemaLocation, ModuleNameInOtherCaseIsFound) {
  ASSERT_NO_FATAL_FAILURE(expectPrefixAndProgram());
  EndToEndCase none;
  none.place = Place::kNowhere;
  place(none);
  fs::remove_all(kSystemDirectory / "APISETSCHEMA.DLL");
  const SchemaImage module =
      fixture::buildImage({fixture::single(u"api-upper", u"upper.dll")}).bytes;
  std::ofstream(kSystemDirectory / "APISETSCHEMA.DLL", std::ios::binary)
      .write(reinterpret_cast<const char*>(module.data()),
             static_cast<std::streamsize>(module.size()));
  const RunResult result = runUnderWine({}, false);
  fs::remove(kSystemDirectory / "APISETSCHEMA.DLL");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "api-upper => upper.dll\r\n");
}

// A FIFO, a socket or a device in the system directory is not shown to a Windows program under
// Wine: the module is looked for under Sysnative as though the system directory had none.
class WineSpecialFile : public ::testing::TestWithParam<Content> {};

TEST_P(WineSpecialFile, IsNotSeenSoSysnativeIsRead) {
  ASSERT_NO_FATAL_FAILURE(expectPrefixAndProgram());
  EndToEndCase special;
  special.content = GetParam();
  EndToEndCase native;
  native.place = Place::kSysnative;
  native.module = fixture::buildImage({fixture::single(u"api-in-system32", u"native.dll")}).bytes;
  place(special);
  placeModule(native, kSystemDirectory, kSysnativeTarget);
  const RunResult result = runUnderWine({}, false);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "api-in-system32 => native.dll\r\n");
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WineSpecialFile,
                         ::testing::Values(Content::kFifo, Content::kSocket,
                                           Content::kCharacterDevice),
                         [](const auto& info) {
                           switch (info.param) {
                             case Content::kFifo:
                               return std::string("Fifo");
                             case Content::kSocket:
                               return std::string("Socket");
                             default:
                               return std::string("CharacterDevice");
                           }
                         });

// The prefix's own schema module, which Wine installs in the layout of Windows 10 and 11, gives
// the same bytes through the Windows program as through the native one.
TEST(WineRealModule, PrefixOwnModuleGivesWhatTheNativeProgramGives) {
  ASSERT_NO_FATAL_FAILURE(expectPrefixAndProgram());
  EndToEndCase none;
  none.place = Place::kNowhere;
  place(none);
  fs::copy_file(kPrefix / "kept" / "syswow64-apisetschema.dll",
                kSystemDirectory / "apisetschema.dll");
  const RunResult windows = runUnderWine({}, false);
  const RunResult native = runProcess({APISET_NATIVE_PREFIX_PROGRAM}, ownEnvironment(),
                                      kOutPath.string() + "-native", kErrPath.string() + "-native");
  EXPECT_EQ(windows.status, 0);
  EXPECT_EQ(windows.err, "");
  EXPECT_EQ(native.status, 0);
  EXPECT_TRUE(windows.out == native.out) << "the two builds differ";
  expectWineModuleTable(windows.out);
}

}  // namespace
}  // namespace apiset::e2e
