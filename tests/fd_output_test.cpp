#include "app/fd_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace apiset {
namespace {

// A pipe whose write end does not block, closed on destruction.
class NonBlockingPipe {
 public:
  NonBlockingPipe() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    if (fds_[1] >= 0) ::fcntl(fds_[1], F_SETFL, ::fcntl(fds_[1], F_GETFL) | O_NONBLOCK);
  }
  ~NonBlockingPipe() {
    closeReadEnd();
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  NonBlockingPipe(const NonBlockingPipe&) = delete;
  NonBlockingPipe& operator=(const NonBlockingPipe&) = delete;
  bool open() const { return fds_[0] >= 0; }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void closeReadEnd() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }

 private:
  int fds_[2];
};

// A closed pipe must show as a failed write, not end the test process.
class FdOutput : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = std::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { std::signal(SIGPIPE, previous_); }

 private:
  void (*previous_)(int) = SIG_DFL;
};

// Bytes that show a lost, doubled or reordered piece: each 4-byte group holds its own index.
std::string numberedBytes(std::size_t groups) {
  std::string bytes;
  for (std::size_t i = 0; i < groups; ++i) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((i >> shift) & 0xFF);
  }
  return bytes;
}

TEST_F(FdOutput, WaitsForASlowReaderAndWritesEveryByte) {
  NonBlockingPipe pipe;
  ASSERT_TRUE(pipe.open());
  const std::string bytes = numberedBytes(256 * 1024);  // 1 MiB, sixteen times a pipe's buffer
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const ssize_t got = ::read(pipe.readEnd(), buffer, sizeof buffer);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
      if (received.size() == bytes.size()) break;
    }
  });
  const bool written = writeAll(pipe.writeEnd(), bytes.data(), bytes.size());
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
}

TEST_F(FdOutput, ClosedReaderIsAWriteError) {
  NonBlockingPipe pipe;
  ASSERT_TRUE(pipe.open());
  pipe.closeReadEnd();
  EXPECT_FALSE(writeAll(pipe.writeEnd(), "x", 1));
}

// The writer waits on a full pipe; the reader going away then ends the wait with an error.
TEST_F(FdOutput, ReaderClosingWhileTheWriterWaitsIsAWriteError) {
  NonBlockingPipe pipe;
  ASSERT_TRUE(pipe.open());
  const std::string bytes = numberedBytes(256 * 1024);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pipe.closeReadEnd();
  });
  EXPECT_FALSE(writeAll(pipe.writeEnd(), bytes.data(), bytes.size()));
  closer.join();
}

TEST_F(FdOutput, NothingToWriteSucceedsWithoutWriting) { EXPECT_TRUE(writeAll(-1, nullptr, 0)); }

}  // namespace
}  // namespace apiset
