#include "app/byte_report_stream.h"

#include "app/fd_output.h"

namespace apiset {

void ByteReportStream::write(std::u16string_view text) {
  if (failed_) return;
  // Room for the worst case, two bytes per unit, then cut to what was written: one resize each
  // way, where appending would test the capacity per unit.
  const std::size_t start = pending_.size();
  pending_.resize(start + 2 * text.size());
  char* const begin = pending_.data();
  char* out = begin + start;
  for (const char16_t unit : text) {
    if (unit > 0x00FF) {
      pending_.resize(static_cast<std::size_t>(out - begin));
      flush();
      failed_ = true;
      return;
    }
    if (unit == u'\n') *out++ = '\r';
    *out++ = static_cast<char>(unit);
  }
  pending_.resize(static_cast<std::size_t>(out - begin));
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
