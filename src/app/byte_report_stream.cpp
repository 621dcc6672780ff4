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

void ByteReportStream::writeLines(std::u16string_view text,
                                  const std::vector<std::size_t>& lineUnits) {
  if (failed_) return;
  // A unit may take two bytes, and each line end takes two.
  char* to = room(2 * text.size() + 2 * lineUnits.size());
  lineEnds_.clear();
  // One test of the whole batch, not one a line.
  const bool plain = narrowsPlainly(text);
  bool stopped = false;
  std::size_t from = 0;
  for (const std::size_t units : lineUnits) {
    const std::u16string_view line = text.substr(from, units);
    to = plain ? narrowed(line, to) : consoleBytes(line, to, stopped);
    if (stopped) break;
    *to++ = '\r';
    *to++ = '\n';
    lineEnds_.push_back(static_cast<std::size_t>(to - pending_.data()));
    from += units;
  }
  // The first line goes out with what write put before it.
  std::size_t begin = 0;
  for (const std::size_t end : lineEnds_) {
    if (!writeAll(fd_, pending_.data() + begin, end - begin)) {
      failed_ = true;
      break;
    }
    begin = end;
  }
  // The bytes before a unit that cannot be written go out, as write sends them.
  if (stopped && !failed_) {
    writeAll(fd_, pending_.data() + begin, static_cast<std::size_t>(to - pending_.data()) - begin);
  }
  failed_ = failed_ || stopped;
  used_ = 0;
}

void ByteReportStream::flush() {
  if (!failed_ && !writeAll(fd_, pending_.data(), used_)) failed_ = true;
  used_ = 0;
}

}  // namespace apiset
