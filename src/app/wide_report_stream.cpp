#include "wide_report_stream.h"

namespace apiset {

void WideReportStream::write(std::u16string_view text) {
  for (const char16_t unit : text) {
    if (stream_.fail()) return;
    if (unit > 0x00FF) {
      // The C runtime would refuse most such units by itself, but 0xFFFF is the stream's end of
      // file value and would be dropped silently, so every one is refused here. The flush lets
      // the bytes before it out while the stream is still good.
      stream_.flush();
      stream_.setstate(std::ios_base::badbit);
      return;
    }
    stream_.put(static_cast<wchar_t>(unit));
  }
}

void WideReportStream::endLine() {
  if (stream_.fail()) return;
  stream_.put(L'\n');
  stream_.flush();
}

}  // namespace apiset
