#include "byte_report_stream.h"

#include "fd_output.h"

namespace apiset {

void ByteReportStream::write(std::u16string_view text) {
  if (failed_) return;
  for (const char16_t unit : text) {
    if (unit > 0x00FF) {
      flush();
      failed_ = true;
      return;
    }
    if (unit == u'\n') {
      pending_ += "\r\n";
    } else {
      pending_ += static_cast<char>(unit);
    }
  }
}

void ByteReportStream::endLine() {
  if (failed_) return;
  pending_ += "\r\n";
  flush();
}

void ByteReportStream::flush() {
  if (!failed_ && !writeAll(fd_, pending_.data(), pending_.size())) failed_ = true;
  pending_.clear();
}

}  // namespace apiset
