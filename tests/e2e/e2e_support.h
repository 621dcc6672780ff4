#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_cases.h"

extern char** environ;

namespace apiset::e2e {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the case's module where it belongs, given the directories that the program under test sees
// as its system directory and through its Sysnative alias. Neither may hold a module already.
inline void placeModule(const EndToEndCase& c, const std::filesystem::path& systemDirectory,
                        const std::filesystem::path& sysnative) {
  if (c.place == Place::kNowhere) return;
  const std::filesystem::path directory =
      c.place == Place::kSystemDirectory ? systemDirectory : sysnative;
  std::filesystem::create_directories(directory);
  const std::filesystem::path module = directory / "apisetschema.dll";
  switch (c.content) {
    case Content::kFile: {
      std::ofstream out(module, std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.module.data()),
                static_cast<std::streamsize>(c.module.size()));
      break;
    }
    case Content::kDirectory:
      std::filesystem::create_directory(module);
      break;
    case Content::kSymlinkLoop:
      std::filesystem::create_symlink("apisetschema.dll", module);
      break;
    case Content::kFifo:
      ASSERT_EQ(::mkfifo(module.c_str(), 0644), 0) << std::strerror(errno);
      break;
    case Content::kSocket:
      ASSERT_EQ(::mknod(module.c_str(), S_IFSOCK | 0644, 0), 0) << std::strerror(errno);
      break;
    case Content::kCharacterDevice:  // making a device node takes privileges; a link to one does
                                     // not
      std::filesystem::create_symlink("/dev/zero", module);
      break;
  }
}

// What one run of a program gave.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
  long peakKib = 0;  // the child's peak resident set size
};

// The wait status of the child, and its resources in usage; with a limit, a child still running
// after it is killed, and the test fails.
inline int waitWithin(pid_t pid, std::chrono::milliseconds limit, rusage& usage) {
  int wstatus = 0;
  if (limit.count() == 0) {
    wait4(pid, &wstatus, 0, &usage);
    return wstatus;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (wait4(pid, &wstatus, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "still running after " << limit.count() << " ms";
      kill(pid, SIGKILL);
      wait4(pid, &wstatus, 0, &usage);
      return wstatus;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return wstatus;
}

// What the child starts with besides its files: a file-size limit, and whether the signal that
// the limit raises is ignored (else it has its default action, whatever the runner's own is).
struct ChildSetup {
  std::uint64_t fileSizeLimit = 0;  // in bytes; 0 for none
  bool fileSizeSignalIgnored = false;
};

// Runs args (args[0] looked up on PATH) with the given environment, standard input from
// /dev/null, standard output to outTarget and standard error to errPath; out is read back from
// outTarget unless it is a device. A run that cannot start is a test failure with status -1; one
// that outlasts a nonzero limit is killed and fails the test.
inline RunResult runProcess(std::vector<std::string> args, std::vector<std::string> environment,
                            const std::filesystem::path& outTarget,
                            const std::filesystem::path& errPath,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(0),
                            const ChildSetup& setup = {}) {
  const auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  };
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outTarget.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(environment);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (!setup.fileSizeSignalIgnored) sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // posix_spawn sets neither a limit nor an ignored signal, but the child inherits both from
  // this process: they hold for the spawn only.
  struct sigaction ownAction {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  if (setup.fileSizeSignalIgnored) sigaction(SIGXFSZ, &ignore, &ownAction);
  rlimit ownLimit{};
  getrlimit(RLIMIT_FSIZE, &ownLimit);
  if (setup.fileSizeLimit != 0) {
    const rlimit childLimit{static_cast<rlim_t>(setup.fileSizeLimit), ownLimit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &childLimit);
  }
  pid_t pid = 0;
  RunResult result;
  const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  setrlimit(RLIMIT_FSIZE, &ownLimit);
  if (setup.fileSizeSignalIgnored) sigaction(SIGXFSZ, &ownAction, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(error);
    return result;
  }
  rusage usage{};
  const int wstatus = waitWithin(pid, limit, usage);
  result.peakKib = usage.ru_maxrss;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (!std::filesystem::is_character_file(outTarget)) result.out = readFile(outTarget);
  result.err = readFile(errPath);
  return result;
}

// The test runner's own environment.
inline std::vector<std::string> ownEnvironment() {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  return variables;
}

// The same judgement for every build: exact stdout bytes, the status, and standard error empty
// or one line naming the error.
inline void expectOutcome(const EndToEndCase& c, const RunResult& result) {
  EXPECT_EQ(result.status, c.expectedStatus);
  EXPECT_EQ(result.out, c.expectedStdout);
  if (c.expectsErrorLine) {
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(result.err.rfind("apiset-table: ", 0), 0u) << result.err;
  } else {
    EXPECT_EQ(result.err, "");
  }
}

// The table of one of the schema modules that Debian's wine packages install (504 API sets in
// the layout of Windows 10 and 11, three without a host), judged by its shape and by lines read
// off the module's bytes by hand.
inline void expectWineModuleTable(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = out.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    lines.push_back(out.substr(begin, end - begin));
  }
  EXPECT_EQ(begin, out.size()) << "the output does not end with a line end";
  ASSERT_EQ(lines.size(), 504u);
  std::size_t withoutHost = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t arrow = lines[i].find(" => ");
    ASSERT_NE(arrow, std::string::npos) << lines[i];
    if (arrow + 4 == lines[i].size()) ++withoutHost;
    // Every unit is below 0x80 here, so byte order is code-unit order.
    if (i > 0) {
      EXPECT_LT(lines[i - 1].substr(0, lines[i - 1].find(" => ")), lines[i].substr(0, arrow));
    }
  }
  EXPECT_EQ(withoutHost, 3u);
  EXPECT_EQ(lines.front(), "api-ms-win-appmodel-runtime-l1-1-2 => kernelbase.dll");
  EXPECT_EQ(lines.back(), "ext-ms-win-wlan-scard-l1-1-0 => winscard.dll");
  for (const char* line : {"api-ms-win-base-util-l1-1-0 => advapi32.dll\r\n",
                           "api-ms-win-eventing-tdh-l1-1-2 => tdh.dll\r\n",
                           "ext-ms-win-uxtheme-themes-l1-1-0 => uxtheme.dll\r\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
}

}  // namespace apiset::e2e
