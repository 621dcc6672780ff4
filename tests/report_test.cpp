#include "app/report.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/byte_report_stream.h"
#include "app/crt_report_stream.h"
#include "case_names.h"
#include "schema_fixture.h"
#include "test_support.h"

namespace apiset {
namespace {

using namespace std::string_literals;

// The bytes that printReport writes for map through a Stream over a temporary file, made by
// make(file), and whether the stream failed.
template <typename Make>
std::pair<std::string, bool> printedThrough(const ApiSetMap& map, Make make) {
  std::FILE* file = std::tmpfile();
  auto out = make(file);
  printReport(test::tableOf(map), out);
  std::string bytes;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
  std::fclose(file);
  return {bytes, out.failed()};
}

// Through a ByteReportStream on the file's descriptor.
std::pair<std::string, bool> printed(const ApiSetMap& map) {
  return printedThrough(map, [](std::FILE* file) { return ByteReportStream(fileno(file)); });
}

struct ReportCase {
  const char* name;
  ApiSetMap map;
  std::string bytes;
  bool failed;
};

using test::operator<<;

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, WritesConsoleBytes) {
  const auto [bytes, failed] = printed(GetParam().map);
  EXPECT_EQ(bytes, GetParam().bytes);
  EXPECT_EQ(failed, GetParam().failed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Report,
    ::testing::Values(
        ReportCase{"Empty", {}, "", false},
        ReportCase{"CodeUnitOrder",
                   {{u"b", u"2"}, {u"B", u"1"}, {u"ab", u"4"}, {u"a", u"3"}, {u"\u00e0", u"5"}},
                   "B => 1\r\na => 3\r\nab => 4\r\nb => 2\r\n\xe0 => 5\r\n",
                   false},
        ReportCase{"EmptyNameAndHost", {{u"", u""}}, " => \r\n", false},
        ReportCase{"ZeroCarriageReturnAndLineFeedUnits",
                   {{u"a\0b"s, u"c\rd\ne"}},
                   "a\0b => c\rd\r\ne\r\n"s,
                   false},
        ReportCase{"UnitAbove0xFFStopsEverything",
                   {{u"a", u"1"}, {u"b", u"x\u0100y"}, {u"c", u"3"}},
                   "a => 1\r\nb => x",
                   true},
        ReportCase{"Unit0xFFFFStopsEverything", {{u"a\uffff", u"1"}, {u"b", u"2"}}, "a", true},
        ReportCase{"StopInTheFirstUnit", {{u"\u4e00", u"1"}}, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Through a CrtReportStream over the C runtime's FILE.
std::pair<std::string, bool> printedThroughTheRuntime(const ApiSetMap& map) {
  return printedThrough(map, [](std::FILE* file) { return CrtReportStream(file); });
}

TEST_P(Report, WritesTheSameThroughTheRuntime) {
  const auto [bytes, failed] = printedThroughTheRuntime(GetParam().map);
  EXPECT_EQ(bytes, GetParam().bytes);
  EXPECT_EQ(failed, GetParam().failed);
}

TEST(CrtReportStream, WriteErrorFailsTheStreamForGood) {
  std::FILE* file = std::fopen("/dev/full", "w");
  ASSERT_NE(file, nullptr);
  CrtReportStream out(file);
  printReport(test::tableOf({{u"a", u"1"}, {u"b", u"2"}}), out);
  EXPECT_TRUE(out.failed());
  std::fclose(file);
}

// However large or fast the output, a line is held in the stream's own buffer until it ends, and
// then arrives whole.
TEST(CrtReportStream, EachLineReachesTheOutputWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::FILE* file = ::fdopen(fds[1], "w");
  ASSERT_NE(file, nullptr);
  CrtReportStream out(file);
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  char buffer[256];
  const std::u16string name(100, u'n');
  for (int line = 0; line < 3; ++line) {
    out.write(name);
    out.write(u" => ");
    out.write(u"host");
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), -1) << "line " << line;
    out.endLine();
    ASSERT_EQ(::read(fds[0], buffer, sizeof buffer), 110) << "line " << line;
    EXPECT_EQ(std::string(buffer, 110), std::string(100, 'n') + " => host\r\n");
  }
  std::fclose(file);
  ::close(fds[0]);
}

TEST(ReportStream, WriteErrorFailsTheStreamForGood) {
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  ByteReportStream out(fd);
  printReport(test::tableOf({{u"a", u"1"}, {u"b", u"2"}}), out);
  EXPECT_TRUE(out.failed());
  ::close(fd);
}

TEST(ReportStream, EachLineReachesTheOutputWhenItEnds) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ByteReportStream out(fds[1]);
  out.write(u"name => host");
  char buffer[64];
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), -1);  // nothing before the line end
  out.endLine();
  ASSERT_EQ(::read(fds[0], buffer, sizeof buffer), 14);
  EXPECT_EQ(std::string(buffer, 14), "name => host\r\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

// Enough lines for many batches of the report.
ApiSetMap manyLines(std::size_t count) {
  ApiSetMap map;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = "api-ms-win-many-l1-1-" + std::to_string(i);
    map.emplace(Utf16String(name.begin(), name.end()), u"host-" + Utf16String(1 + i % 7, u'h'));
  }
  return map;
}

// A socket of packets keeps each write a message of its own, so every line read is one write.
TEST(ReportStream, EveryLineIsOneWriteInOrder) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  std::vector<std::string> messages;
  std::thread reader([&messages, fd = fds[0]] {
    char buffer[256];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      messages.emplace_back(buffer, static_cast<std::size_t>(got));
    }
  });
  const ApiSetMap map = manyLines(5000);
  {
    ByteReportStream out(fds[1]);
    out.write(u"pre");
    out.writeLines(u"ab\ncd", {3, 2});
    printReport(test::tableOf(map), out);
    EXPECT_FALSE(out.failed());
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  std::vector<std::string> expected{"preab\r\n\r\n", "cd\r\n"};
  const std::string report = fixture::reportBytes(map);
  for (std::size_t start = 0; start < report.size();) {
    const std::size_t end = report.find('\n', start) + 1;
    expected.push_back(report.substr(start, end - start));
    start = end;
  }
  EXPECT_EQ(messages.size(), expected.size());
  EXPECT_TRUE(messages == expected) << "the lines or their writes differ";
}

// The messages that a socket of packets received while make(fd) wrote to its other end, one a
// write, and the end closed once make returns.
template <typename Write>
std::vector<std::string> writesOf(Write write) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) return {};
  std::vector<std::string> messages;
  std::thread reader([&messages, fd = fds[0]] {
    std::vector<char> buffer(1 << 18);
    for (ssize_t got; (got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
      messages.emplace_back(buffer.data(), static_cast<std::size_t>(got));
    }
  });
  write(fds[1]);
  reader.join();
  ::close(fds[0]);
  return messages;
}

// The lines of bytes, each with its line end.
std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\n', start) + 1;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Through the C runtime too, every write is one whole line, in order: the first line of a batch
// ends a line that write began, in the write of that line, and the report is the same.
TEST(CrtReportStream, EveryLineIsOneWriteInOrder) {
  const ApiSetMap map = manyLines(5000);
  bool failed = true;
  const std::vector<std::string> messages = writesOf([&map, &failed](int fd) {
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) return;
    {
      CrtReportStream out(file);
      out.write(u"pre");
      out.writeLines(u"ab\ncd", {3, 2});
      out.writeLines(u"ef", {2});
      out.write(u"g");
      out.endLine();
      printReport(test::tableOf(map), out);
      failed = out.failed();
    }
    std::fclose(file);
  });
  EXPECT_FALSE(failed);
  std::vector<std::string> expected{"preab\r\n\r\n", "cd\r\n", "ef\r\n", "g\r\n"};
  const std::vector<std::string> report = linesOf(fixture::reportBytes(map));
  expected.insert(expected.end(), report.begin(), report.end());
  EXPECT_EQ(messages.size(), expected.size());
  EXPECT_TRUE(messages == expected) << "the lines or their writes differ";
}

// A unit that cannot be written in a batch: the lines before it a write each, then the bytes of
// its line before it in one more, after what write began.
TEST(CrtReportStream, StopInABatchWritesTheLinesBeforeItAWriteEach) {
  struct Case {
    const char* before;  // what write puts ahead of the batch
    std::u16string text;
    std::vector<std::size_t> lineUnits;
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {"",
       u"ab"
       u"c\u0100d"
       u"e",
       {2, 3, 1},
       {"ab\r\n", "c"}},
      {"p",
       u"ab"
       u"c\u0100d",
       {2, 3},
       {"pab\r\n", "c"}},
      {"p",
       u"c\u0100d"
       u"e",
       {3, 1},
       {"pc"}},
      {"",
       u"\u0100"
       u"e",
       {1, 1},
       {}},
  };
  for (const Case& c : cases) {
    bool failed = false;
    const std::vector<std::string> messages = writesOf([&c, &failed](int fd) {
      std::FILE* file = ::fdopen(fd, "w");
      if (file == nullptr) return;
      {
        CrtReportStream out(file);
        out.write(std::u16string(c.before, c.before + std::char_traits<char>::length(c.before)));
        out.writeLines(c.text, c.lineUnits);
        out.writeLines(u"x", {1});
        out.endLine();
        failed = out.failed();
      }
      std::fclose(file);
    });
    EXPECT_TRUE(failed) << "before \"" << c.before << "\"";
    EXPECT_EQ(messages, c.writes) << "before \"" << c.before << "\"";
  }
}

// Either stream on a descriptor, which the holder closes.
class StreamOnDescriptor {
 public:
  StreamOnDescriptor(bool throughTheRuntime, int fd)
      : file_(throughTheRuntime ? ::fdopen(fd, "w") : nullptr), fd_(fd) {
    if (file_ != nullptr) {
      out_ = std::make_unique<CrtReportStream>(file_);
    } else {
      out_ = std::make_unique<ByteReportStream>(fd);
    }
  }
  ~StreamOnDescriptor() { close(); }
  StreamOnDescriptor(const StreamOnDescriptor&) = delete;
  StreamOnDescriptor& operator=(const StreamOnDescriptor&) = delete;
  ReportStream& out() { return *out_; }
  void close() {
    if (fd_ < 0) return;
    if (file_ != nullptr) {
      std::fclose(file_);
    } else {
      ::close(fd_);
    }
    fd_ = -1;
  }

 private:
  std::FILE* file_;
  int fd_;
  std::unique_ptr<ReportStream> out_;
};

// Late batches through either stream: true for the C runtime's.
class LateBatch : public ::testing::TestWithParam<bool> {};

// A unit that cannot be written in a late batch: every line before it whole, then the bytes of
// its line before it, then nothing.
TEST_P(LateBatch, StopWritesWhatComesBefore) {
  ApiSetMap map = manyLines(5000);
  const std::string before = fixture::reportBytes(map);
  map.emplace(u"api-ms-win-~-stop", u"x\u0100y");  // '~' sorts after "many"
  map.emplace(u"api-ms-win-~-tail", u"1");
  const auto [bytes, failed] = GetParam() ? printedThroughTheRuntime(map) : printed(map);
  EXPECT_TRUE(bytes == before + "api-ms-win-~-stop => x") << "the report's bytes differ";
  EXPECT_TRUE(failed);
}

// The reader goes away after the first few batches: the writes after that fail, and so does the
// stream.
TEST_P(LateBatch, WriteErrorFailsTheStream) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::size_t read = 0;
  std::thread reader([&read, fd = fds[0]] {
    char buffer[4096];
    for (ssize_t got; read < 100000 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
      read += static_cast<std::size_t>(got);
    }
    ::close(fd);
  });
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  StreamOnDescriptor stream(GetParam(), fds[1]);
  printReport(test::tableOf(manyLines(20000)), stream.out());
  EXPECT_TRUE(stream.out().failed());
  // A report that stopped short ends the reader too.
  stream.close();
  std::signal(SIGPIPE, previous);
  reader.join();
  EXPECT_GE(read, 100000u);
}

INSTANTIATE_TEST_SUITE_P(Streams, LateBatch, ::testing::Values(false, true), [](const auto& info) {
  return std::string(info.param ? "ThroughTheRuntime" : "OnADescriptor");
});

}  // namespace
}  // namespace apiset
