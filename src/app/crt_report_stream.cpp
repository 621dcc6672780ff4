#include "app/crt_report_stream.h"

#include <algorithm>
#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "app/console_bytes.h"

namespace apiset {

namespace {
// Holds any line of a usual table; a longer one goes out in more than one write.
constexpr std::size_t kBufferSize = 1 << 16;

// The stream's descriptor, written past the stream. On Windows its handle: WriteFile is all that
// _write does with bytes in binary mode, and calling it directly spares each line the runtime's
// path to it, a share of a line's cost under Wine.
#if defined(_WIN32)
using Descriptor = HANDLE;
Descriptor descriptorOf(std::FILE* file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}
#else
using Descriptor = int;
Descriptor descriptorOf(std::FILE* file) { return fileno(file); }
#endif

// All size bytes, repeating a write that took only some of them or was interrupted.
bool writeWhole(Descriptor out, const char* bytes, std::size_t size) {
  while (size > 0) {
    // Within what a DWORD and a ssize_t count.
    const std::size_t count = std::min<std::size_t>(size, std::size_t{1} << 30);
#if defined(_WIN32)
    DWORD written = 0;
    if (!WriteFile(out, bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0) {
      return false;
    }
#else
    const ssize_t written = ::write(out, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
#endif
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}
}  // namespace

CrtReportStream::CrtReportStream(std::FILE* file) : file_(file) {
  // The runtime allocates the buffer and keeps it until the stream closes at exit.
  std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
}

void CrtReportStream::put(const char* bytes, std::size_t size) {
  if (size > 0 && std::fwrite(bytes, 1, size, file_) != size) failed_ = true;
}

void CrtReportStream::writeEach(const char* bytes, const std::vector<std::size_t>& ends,
                                std::size_t begin) {
  // The descriptor's writes must come after the bytes still in the stream's buffer.
  if (std::fflush(file_) != 0) {
    failed_ = true;
    return;
  }
  const Descriptor out = descriptorOf(file_);
  for (const std::size_t end : ends) {
    if (end <= begin) continue;  // the line that went out through the stream
    if (!writeWhole(out, bytes + begin, end - begin)) {
      failed_ = true;
      return;
    }
    begin = end;
  }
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
  lineEnds_.clear();
  // One test of the whole batch, not one a line.
  const bool plain = narrowsPlainly(text);
  bool stopped = false;
  char* const start = run_.data();
  char* to = start;
  std::size_t from = 0;
  for (const std::size_t units : lineUnits) {
    const std::u16string_view line = text.substr(from, units);
    to = plain ? narrowed(line, to) : consoleBytes(line, to, stopped);
    if (stopped) break;
    *to++ = '\r';
    *to++ = '\n';
    lineEnds_.push_back(static_cast<std::size_t>(to - start));
    from += units;
  }
  std::size_t begin = 0;
  if (midLine_ && !lineEnds_.empty()) {
    put(start, lineEnds_.front());
    if (!failed_ && std::fflush(file_) != 0) failed_ = true;
    begin = lineEnds_.front();
  }
  midLine_ = false;
  if (!failed_ && !lineEnds_.empty()) writeEach(start, lineEnds_, begin);
  // The bytes before a unit that cannot be written go out after the lines before them, as write
  // sends them.
  if (stopped && !failed_) {
    if (lineEnds_.empty()) {
      // After what write put in the stream, if anything.
      put(start, static_cast<std::size_t>(to - start));
      std::fflush(file_);
    } else {
      const std::size_t last = lineEnds_.back();
      writeWhole(descriptorOf(file_), start + last, static_cast<std::size_t>(to - start) - last);
    }
  }
  failed_ = failed_ || stopped;
}

void CrtReportStream::endLine() {
  if (failed_) return;
  put("\r\n", 2);
  midLine_ = false;
  if (std::fflush(file_) != 0) failed_ = true;
}

}  // namespace apiset
