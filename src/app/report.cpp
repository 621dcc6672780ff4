#include "app/report.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace apiset {

namespace {

// In code-unit order the strings lie anywhere in the image. Copying those of many lines into one
// buffer before writing any of them lets their reads overlap, where reading each between two
// writes would wait for it alone; the batch bounds how far reading runs ahead of the output.
constexpr std::size_t kBatchUnits = std::size_t{1} << 15;
constexpr std::size_t kFetchAhead = 32;
constexpr std::u16string_view kSeparator = u" => ";

// Every cache line of a string, up to a few: a name of the usual length spans two or three.
void fetch(const Text& string) {
#if defined(__GNUC__)
  constexpr std::uint32_t kLine = 64;
  constexpr std::uint32_t kMostLines = 4;
  const std::uint8_t* const start = string.data;
  const std::uint32_t bytes = std::min(string.units, kLine * kMostLines / 2) * 2;
  for (std::uint32_t at = 0; at < bytes; at += kLine) __builtin_prefetch(start + at);
  __builtin_prefetch(start + bytes);
#else
  (void)string;
#endif
}

char16_t* copyUnits(const Text& string, char16_t* to) {
  const std::uint8_t* const bytes = string.data;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Here a char16_t is held as the image holds a unit. An empty string may have no bytes at all.
  if (string.units > 0) std::memcpy(to, bytes, 2 * std::size_t{string.units});
#else
  for (std::uint32_t k = 0; k < string.units; ++k) {
    to[k] = static_cast<char16_t>(loadU16(bytes + 2 * std::size_t{k}));
  }
#endif
  return to + string.units;
}

// A string too long for a batch, in pieces of a small buffer, read only as far as the stream
// takes it.
void writeLongString(const Text& string, ReportStream& out) {
  constexpr std::uint32_t kPiece = 256;
  char16_t piece[kPiece];
  for (std::uint32_t done = 0; done < string.units && !out.failed();) {
    const std::uint32_t count = std::min(kPiece, string.units - done);
    copyUnits({string.data + 2 * std::size_t{done}, count}, piece);
    out.write({piece, count});
    done += count;
  }
}

}  // namespace

void ReportStream::writeLines(std::u16string_view text, const std::vector<std::size_t>& lineUnits) {
  std::size_t from = 0;
  for (const std::size_t units : lineUnits) {
    if (failed()) return;
    write(text.substr(from, units));
    endLine();
    from += units;
  }
}

void printReport(const ApiSetTable& table, ReportStream& out) {
  const Table& lines = table.lines;
  std::vector<char16_t> batch(kBatchUnits);
  std::vector<std::size_t> lineUnits;
  std::size_t next = 0;
  // Nothing more can be written once the stream fails, so nothing more needs reading.
  while (next < lines.size() && !out.failed()) {
    std::size_t end = next;
    std::size_t used = 0;
    lineUnits.clear();
    for (; end < lines.size(); ++end) {
      const std::size_t units =
          std::size_t{lines[end].name.units} + kSeparator.size() + lines[end].host.units;
      if (units > kBatchUnits - used) break;
      if (end + kFetchAhead < lines.size()) {
        fetch(lines[end + kFetchAhead].name);
        fetch(lines[end + kFetchAhead].host);
      }
      char16_t* to = copyUnits(lines[end].name, batch.data() + used);
      to = std::copy(kSeparator.begin(), kSeparator.end(), to);
      copyUnits(lines[end].host, to);
      used += units;
      lineUnits.push_back(units);
    }
    if (end == next) {
      writeLongString(lines[next].name, out);
      out.write(kSeparator);
      writeLongString(lines[next].host, out);
      out.endLine();
      ++next;
      continue;
    }
    out.writeLines({batch.data(), used}, lineUnits);
    next = end;
  }
}

}  // namespace apiset
