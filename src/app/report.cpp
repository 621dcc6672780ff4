#include "report.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace apiset {

namespace {

// The string's code units in pieces of a small buffer, so that a long string is read only as far
// as the stream takes it.
void writeString(const SchemaImage& image, const SchemaString& string, ReportStream& out) {
  constexpr std::size_t kPiece = 256;
  char16_t piece[kPiece];
  const std::uint8_t* bytes = image.data() + string.position;
  for (std::size_t done = 0; done < string.units && !out.failed();) {
    const std::size_t count = std::min<std::size_t>(kPiece, string.units - done);
    for (std::size_t k = 0; k < count; ++k, bytes += 2) {
      piece[k] = static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
    }
    out.write({piece, count});
    done += count;
  }
}

}  // namespace

void printReport(const ApiSetTable& table, ReportStream& out) {
  for (const TableLine& line : table.lines) {
    // Nothing more can be written, so nothing more needs reading.
    if (out.failed()) return;
    writeString(table.image, line.name, out);
    out.write(u" => ");
    writeString(table.image, line.host, out);
    out.endLine();
  }
}

}  // namespace apiset
