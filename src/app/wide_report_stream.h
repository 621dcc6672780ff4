#pragma once

#include <ostream>

#include "report.h"

namespace apiset {

// Writes the report through a wide stream over the C runtime's standard output (std::wcout) in
// its default text mode and C locale: one byte per code unit up to 0x00FF, a line feed as CR LF.
// A code unit above 0x00FF cannot be written: the bytes before it go out and the stream fails, as
// it does on a write error. Each line end flushes.
class WideReportStream final : public ReportStream {
 public:
  explicit WideReportStream(std::wostream& stream) : stream_(stream) {}
  void write(std::u16string_view text) override;
  void endLine() override;
  bool failed() const override { return stream_.fail(); }

 private:
  std::wostream& stream_;
};

}  // namespace apiset
