#pragma once

#include <cstddef>
#include <vector>

#include "app/report.h"

namespace apiset {

// Writes the report to a file descriptor in the bytes of a Windows console in text mode with the
// C locale: one byte per code unit up to 0x00FF, a line feed as CR LF. A code unit above 0x00FF
// cannot be written: the bytes before it go out and the stream fails, as it does on a write
// error. Each line end is one write.
class ByteReportStream final : public ReportStream {
 public:
  explicit ByteReportStream(int fd) : fd_(fd) {}
  void write(std::u16string_view text) override;
  void endLine() override;
  bool failed() const override { return failed_; }
  // Every line's bytes first, then a write each, so that nothing but the calls to the system
  // runs between them.
  void writeLines(std::u16string_view text, const std::vector<std::size_t>& lineUnits) override;

 private:
  char* room(std::size_t bytes);
  void flush();

  int fd_;
  bool failed_ = false;
  // The line so far: used_ bytes of a buffer that grows to the longest line and is kept, so
  // that no line pays for allocating or clearing it.
  std::vector<char> pending_;
  std::size_t used_ = 0;
  std::vector<std::size_t> lineEnds_;  // in pending_, of the lines that writeLines has made
};

}  // namespace apiset
