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

// Lines ahead whose strings are fetched into the cache while this one is written: in code-unit
// order the strings lie anywhere in the image, and every line's write leaves time for it.
constexpr std::size_t kFetchAhead = 8;

void fetch(const SchemaImage& image, const TableLine& line) {
#if defined(__GNUC__)
  __builtin_prefetch(image.data() + line.name.position);
  __builtin_prefetch(image.data() + line.host.position);
#else
  (void)image;
  (void)line;
#endif
}

}  // namespace

void printReport(const ApiSetTable& table, ReportStream& out) {
  const std::vector<TableLine>& lines = table.lines;
  for (std::size_t k = 0; k < lines.size() && k < kFetchAhead; ++k) fetch(table.image, lines[k]);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Nothing more can be written, so nothing more needs reading.
    if (out.failed()) return;
    if (k + kFetchAhead < lines.size()) fetch(table.image, lines[k + kFetchAhead]);
    writeString(table.image, lines[k].name, out);
    out.write(u" => ");
    writeString(table.image, lines[k].host, out);
    out.endLine();
  }
}

}  // namespace apiset
