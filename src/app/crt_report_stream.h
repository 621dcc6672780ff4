#pragma once

#include <cstdio>
#include <vector>

#include "app/report.h"

namespace apiset {

// Writes the report through a stream of the C runtime (stdout) in binary mode, in the bytes of a
// console in text mode with the C locale: one byte per code unit up to 0x00FF, a line feed as
// CR LF. A code unit above 0x00FF cannot be written: the bytes before it go out and the stream
// fails, as it does on a write error. The stream gets a buffer of its own before anything is
// written, for the runtime writes a character device (the console, NUL) unbuffered, a byte at a
// time; each line end flushes it, so each line of up to 64 KiB reaches the system as one write.
// Units go to the runtime in runs, not one call each. The line ends are written here rather
// than by text mode, whose every write to a character device costs a further call to the
// system under Wine.
class CrtReportStream final : public ReportStream {
 public:
  explicit CrtReportStream(std::FILE* file);
  void write(std::u16string_view text) override;
  void endLine() override;
  bool failed() const override { return failed_; }
  // Every line's bytes first, then one write of the stream's descriptor a line (WriteFile of its
  // handle on Windows), past the stream: under Wine a line through it costs two fwrite, an
  // fflush and a WriteFile. A line that write began ends with the first of them through the
  // stream.
  void writeLines(std::u16string_view text, const std::vector<std::size_t>& lineUnits) override;

 private:
  void put(const char* bytes, std::size_t size);
  void writeEach(const char* bytes, const std::vector<std::size_t>& ends, std::size_t begin);

  std::FILE* file_;
  bool failed_ = false;
  bool midLine_ = false;  // write has put bytes in the stream since the last line end
  std::vector<char> run_;
  std::vector<std::size_t> lineEnds_;  // in run_, of the lines that writeLines has made
};

}  // namespace apiset
