#include "app/crt_report_stream.h"

#include "app/console_bytes.h"

namespace apiset {

namespace {
// Holds any line of a usual table; a longer one goes out in more than one write.
constexpr std::size_t kBufferSize = 1 << 16;
}  // namespace

CrtReportStream::CrtReportStream(std::FILE* file) : file_(file) {
  // The runtime allocates the buffer and keeps it until the stream closes at exit.
  std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
}

void CrtReportStream::put(const char* bytes, std::size_t size) {
  if (size > 0 && std::fwrite(bytes, 1, size, file_) != size) failed_ = true;
}

void CrtReportStream::write(std::u16string_view text) {
  if (failed_) return;
  // Grown only for a longer text than any before, so that a text costs no clearing of it.
  if (run_.size() < 2 * text.size()) run_.resize(2 * text.size());
  bool stopped = false;
  const char* const end = consoleBytes(text, run_.data(), stopped);
  put(run_.data(), static_cast<std::size_t>(end - run_.data()));
  if (stopped) {
    // A unit above 0x00FF, which has no byte of its own: the flush lets the bytes before it out
    // while the stream is still good.
    std::fflush(file_);
    failed_ = true;
  }
}

void CrtReportStream::endLine() {
  if (failed_) return;
  put("\r\n", 2);
  if (std::fflush(file_) != 0) failed_ = true;
}

}  // namespace apiset
