#include "app/crt_report_stream.h"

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
  run_.resize(2 * text.size());
  char* out = run_.data();
  for (const char16_t unit : text) {
    if (unit > 0x00FF) {
      // 0xFFFF among them, which a wide stream would take for its end of file value and drop.
      // The flush lets the bytes before it out while the stream is still good.
      put(run_.data(), static_cast<std::size_t>(out - run_.data()));
      std::fflush(file_);
      failed_ = true;
      return;
    }
    if (unit == u'\n') *out++ = '\r';
    *out++ = static_cast<char>(unit);
  }
  put(run_.data(), static_cast<std::size_t>(out - run_.data()));
}

void CrtReportStream::endLine() {
  if (failed_) return;
  put("\r\n", 2);
  if (std::fflush(file_) != 0) failed_ = true;
}

}  // namespace apiset
