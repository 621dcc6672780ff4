#include "app/report.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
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

// A socket of packets keeps each write a message of its own, so every line read is one write.
TEST(ReportStream, EveryLineOfABatchIsOneWrite) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  ByteReportStream out(fds[1]);
  out.write(u"pre");
  out.writeLines(u"ab\ncd", {3, 2});
  printReport(test::tableOf({{u"x", u"1"}, {u"y", u"2"}}), out);
  ::close(fds[1]);
  std::vector<std::string> messages;
  char buffer[64];
  for (ssize_t got; (got = ::recv(fds[0], buffer, sizeof buffer, 0)) > 0;) {
    messages.emplace_back(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  EXPECT_EQ(messages,
            (std::vector<std::string>{"preab\r\n\r\n", "cd\r\n", "x => 1\r\n", "y => 2\r\n"}));
  EXPECT_FALSE(out.failed());
}

}  // namespace
}  // namespace apiset
