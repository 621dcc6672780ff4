#include "app/byte_report_stream.h"

#include <algorithm>

#include "app/console_bytes.h"
#include "app/fd_output.h"

namespace apiset {

char* ByteReportStream::room(std::size_t bytes) {
  if (bytes > pending_.size() - used_) {
    pending_.resize(std::max(used_ + bytes, 2 * pending_.size()));
  }
  return pending_.data() + used_;
}

void ByteReportStream::write(std::u16string_view text) {
  if (failed_) return;
  char* const start = room(2 * text.size());
  bool stopped = false;
  used_ += static_cast<std::size_t>(consoleBytes(text, start, stopped) - start);
  if (stopped) {
    flush();
    failed_ = true;
  }
}

void ByteReportStream::endLine() {
  if (failed_) return;
  char* const end = room(2);
  end[0] = '\r';
  end[1] = '\n';
  used_ += 2;
  flush();
}

void ByteReportStream::flush() {
  if (!failed_ && !writeAll(fd_, pending_.data(), used_)) failed_ = true;
  used_ = 0;
}

}  // namespace apiset
