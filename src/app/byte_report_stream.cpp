#include "app/byte_report_stream.h"

#include "app/console_bytes.h"
#include "app/fd_output.h"

namespace apiset {

void ByteReportStream::write(std::u16string_view text) {
  if (failed_) return;
  // Room for the worst case, then cut to what was written: one resize each way, where appending
  // would test the capacity per unit.
  const std::size_t start = pending_.size();
  pending_.resize(start + 2 * text.size());
  bool stopped = false;
  char* const end = consoleBytes(text, pending_.data() + start, stopped);
  pending_.resize(static_cast<std::size_t>(end - pending_.data()));
  if (stopped) {
    flush();
    failed_ = true;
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
