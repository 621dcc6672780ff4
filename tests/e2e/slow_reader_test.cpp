// Runs the real program with its standard output on a non-blocking pipe whose reader is far slower
// than the program: every byte of a report many times the pipe's size must arrive.

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "schema_fixture.h"

extern char** environ;

namespace apiset::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kRoot = APISET_E2E_ROOT;

// 80,000 API sets, filed in an order unlike the report's, about 3.6 MB of report.
std::vector<fixture::ApiSetSpec> manyApiSets() {
  std::vector<fixture::ApiSetSpec> apiSets;
  constexpr unsigned kCount = 80000;
  for (unsigned i = 0; i < kCount; ++i) {
    const unsigned n = (i * 7919u) % kCount;
    const std::string name = "api-ms-win-slow-reader-l1-1-" + std::to_string(n);
    const std::string host = "host-" + std::to_string(n % 97) + ".dll";
    apiSets.push_back(fixture::single(std::u16string(name.begin(), name.end()),
                                      std::u16string(host.begin(), host.end())));
  }
  return apiSets;
}

TEST(SlowReader, NonBlockingPipeGetsTheWholeReport) {
  const std::vector<fixture::ApiSetSpec> apiSets = manyApiSets();
  ApiSetMap table;
  for (const fixture::ApiSetSpec& apiSet : apiSets) table.emplace(apiSet.name, apiSet.host);
  const std::string expected = fixture::reportBytes(table);
  EndToEndCase placement;
  placement.module = fixture::buildImage(apiSets).bytes;
  fs::remove_all(kRoot);
  placeModule(placement, kRoot / "Windows" / "System32", kRoot / "Windows" / "Sysnative");

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  ASSERT_GT(expected.size(), 16u * static_cast<unsigned>(capacity));

  const std::string errPath = (kRoot / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string program = APISET_E2E_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ASSERT_EQ(spawned, 0);

  // The test holds only when the program meets a full pipe: read nothing until the pipe holds
  // less room than one atomic write, unless the program has ended before that.
  bool filled = false;
  bool ended = false;
  int wstatus = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       !filled && !ended && std::chrono::steady_clock::now() < deadline;) {
    int queued = 0;
    filled = ::ioctl(fds[0], FIONREAD, &queued) == 0 && queued > capacity - PIPE_BUF;
    ended = ::waitpid(pid, &wstatus, WNOHANG) == pid;
    if (!filled && !ended) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(filled) << "the program never filled the pipe";

  std::string received;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(got));
    std::this_thread::sleep_for(1ms);
  }
  ::close(fds[0]);
  if (!ended) {
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  }

  ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
  const int status = WEXITSTATUS(wstatus);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(errPath), "");
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "the report's bytes differ";
}

}  // namespace
}  // namespace apiset::e2e
