// Runs the Windows program under Wine on the shared end-to-end cases, in the prefix that the
// wine_prefix fixture makes. The 32-bit program's system directory there is syswow64; its
// Sysnative alias reaches system32.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_cases.h"
#include "e2e_support.h"
#include "schema_fixture.h"

extern char** environ;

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
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    if (variable.rfind("WINE", 0) == 0 || variable.rfind("DISPLAY=", 0) == 0 ||
        variable.rfind("WAYLAND_DISPLAY=", 0) == 0) {
      continue;
    }
    variables.push_back(variable);
  }
  variables.push_back("WINEPREFIX=" + kPrefix.string());
  variables.push_back("WINEARCH=win64");
  variables.push_back("WINEDEBUG=-all");
  variables.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  return variables;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

RunResult runUnderWine(const std::vector<std::string>& arguments, bool stdoutToDevFull) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string outTarget = stdoutToDevFull ? "/dev/full" : kOutPath.string();
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outTarget.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, kErrPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {"wine", kProgram.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = wineEnvironment();
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(environment);
  pid_t pid = 0;
  RunResult result;
  const int error = posix_spawnp(&pid, "wine", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    ADD_FAILURE() << "cannot start wine: " << std::strerror(error);
    return result;
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (!stdoutToDevFull) result.out = readFile(kOutPath);
  result.err = readFile(kErrPath);
  return result;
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
  const RunResult result = runUnderWine(c.arguments, c.stdoutToDevFull);
  expectOutcome(c, result);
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

}  // namespace
}  // namespace apiset::e2e
