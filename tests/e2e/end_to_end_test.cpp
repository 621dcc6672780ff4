// Runs the real program, built to see its system directory under APISET_E2E_ROOT, on each case.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "e2e_cases.h"
#include "e2e_support.h"

extern char** environ;

namespace apiset::e2e {

// Test names say which case failed; the module bytes are too large to print.
void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }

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

// The wait status of the child; with a limit, a child still running after it is killed.
int waitWithin(pid_t pid, std::chrono::milliseconds limit) {
  int wstatus = 0;
  if (limit.count() == 0) {
    waitpid(pid, &wstatus, 0);
    return wstatus;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "still running after " << limit.count() << " ms";
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      return wstatus;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return wstatus;
}

RunResult run(const EndToEndCase& c) {
  const fs::path outPath = kRoot / "stdout";
  const fs::path errPath = kRoot / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string outTarget = c.stdoutToDevFull ? "/dev/full" : outPath.string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outTarget.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {APISET_E2E_PROGRAM};
  args.insert(args.end(), c.arguments.begin(), c.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  RunResult result;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    const int wstatus = waitWithin(pid, c.endsWithin);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (!c.stdoutToDevFull) result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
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

}  // namespace
}  // namespace apiset::e2e
