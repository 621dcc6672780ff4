#include "app/crt_report_stream.h"

#include <algorithm>
#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/console_bytes.h"

namespace apiset {

namespace {
// Holds any line of a usual table; a longer one goes out in more than one write.
constexpr std::size_t kBufferSize = 1 << 16;

// One unbuffered write of the runtime's descriptor: the number of bytes written, or -1.
long writeDescriptor(std::FILE* file, const char* bytes, std::size_t size) {
  // Within what an int counts, as _write takes and returns.
  const std::size_t count = std::min<std::size_t>(size, std::size_t{1} << 30);
#if defined(_WIN32)
  return _write(_fileno(file), bytes, static_cast<unsigned>(count));
#else
  return static_cast<long>(::write(fileno(file), bytes, count));
#endif
}
}  // namespace

CrtReportStream::CrtReportStream(std::FILE* file) : file_(file) {
  // The runtime allocates the buffer and keeps it until the stream closes at exit.
  std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
}

void CrtReportStream::put(const char* bytes, std::size_t size) {
  if (size > 0 && std::fwrite(bytes, 1, size, file_) != size) failed_ = true;
}

bool CrtReportStream::writeThrough(const char* bytes, std::size_t size) {
  // The descriptor's writes must come after the bytes still in the stream's buffer.
  if (std::fflush(file_) != 0) return false;
  while (size > 0) {
    const long written = writeDescriptor(file_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void CrtReportStream::write(std::u16string_view text) {
  if (failed_) return;
  // Grown only for a longer text than any before, so that a text costs no clearing of it.
  if (run_.size() < 2 * text.size()) run_.resize(2 * text.size());
  bool stopped = false;
  const char* const end = consoleBytes(text, run_.data(), stopped);
  put(run_.data(), static_cast<std::size_t>(end - run_.data()));
  midLine_ = midLine_ || end != run_.data();
  if (stopped) {
    // A unit above 0x00FF, which has no byte of its own: the flush lets the bytes before it out
    // while the stream is still good.
    std::fflush(file_);
    failed_ = true;
  }
}

void CrtReportStream::writeLines(std::u16string_view text,
                                 const std::vector<std::size_t>& lineUnits) {
  if (failed_) return;
  // A unit may take two bytes, and each line end takes two.
  const std::size_t most = 2 * text.size() + 2 * lineUnits.size();
  if (run_.size() < most) run_.resize(most);
  // One test of the whole batch, not one a line.
  const bool plain = narrowsPlainly(text);
  bool stopped = false;
  char* const start = run_.data();
  char* to = start;
  char* firstEnd = nullptr;
  std::size_t from = 0;
  for (const std::size_t units : lineUnits) {
    const std::u16string_view line = text.substr(from, units);
    to = plain ? narrowed(line, to) : consoleBytes(line, to, stopped);
    if (stopped) break;
    *to++ = '\r';
    *to++ = '\n';
    if (firstEnd == nullptr) firstEnd = to;
    from += units;
  }
  const char* begin = start;
  if (midLine_ && firstEnd != nullptr) {
    put(start, static_cast<std::size_t>(firstEnd - start));
    if (!failed_ && std::fflush(file_) != 0) failed_ = true;
    begin = firstEnd;
  }
  midLine_ = false;
  // The bytes before a unit that cannot be written go out with the lines before them.
  if (failed_ || !writeThrough(begin, static_cast<std::size_t>(to - begin)) || stopped) {
    failed_ = true;
  }
}

void CrtReportStream::endLine() {
  if (failed_) return;
  put("\r\n", 2);
  midLine_ = false;
  if (std::fflush(file_) != 0) failed_ = true;
}

}  // namespace apiset
