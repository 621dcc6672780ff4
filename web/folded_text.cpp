#include "folded_text.h"

#include <algorithm>
#include <cstring>

#include "libapiset/ascii_fold.h"

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace {

// Ends each field, so that no match runs from one field or line into the next.
constexpr std::uint8_t kEnd = 0;
// Stands for a unit that no searchable query holds: U+0000, U+0001 and every unit above U+00FF.
constexpr std::uint8_t kOther = 1;
// Zero bytes after the text, so that a scan may load 16 bytes at any position within it.
constexpr std::size_t kPadding = 16;

std::uint8_t byteOf(char16_t unit) {
  const char16_t folded = apiset::foldAscii(unit);
  return folded <= kOther || folded > 0xFF ? kOther : static_cast<std::uint8_t>(folded);
}

// Writes from's units as bytes at out, then the end of the field; gives the byte after it.
std::uint8_t* append(std::uint8_t* out, const apiset::Text& from) {
  for (std::uint32_t k = 0; k < from.units; ++k) *out++ = byteOf(from[k]);
  *out++ = kEnd;
  return out;
}

}  // namespace

void FoldedText::build(const apiset::Table& table, std::size_t budget) {
  text_.clear();
  starts_.clear();
  // Lines that share importer-specific hosts each hold their text: the sum decides.
  std::uint64_t bytes = 0;
  const std::uint64_t fixed = kPadding + sizeof(std::uint32_t) * (std::uint64_t{table.size()} + 1);
  for (std::size_t k = 0; k < table.size(); ++k) {
    const apiset::Redirection line = table[k];
    bytes += line.name.units + line.host.units + 2;
    const apiset::Table::Importers importers = table.importers(k);
    for (std::size_t v = 0; v < importers.size(); ++v) {
      bytes += importers[v].importer.units + importers[v].host.units + 2;
    }
    if (bytes + fixed > budget || bytes > 0xFFFFFFFF) return;
  }
  text_.resize(bytes + kPadding);
  starts_.resize(table.size() + 1);
  std::uint8_t* out = text_.data();
  for (std::size_t k = 0; k < table.size(); ++k) {
    starts_[k] = static_cast<std::uint32_t>(out - text_.data());
    const apiset::Redirection line = table[k];
    out = append(append(out, line.name), line.host);
    const apiset::Table::Importers importers = table.importers(k);
    for (std::size_t v = 0; v < importers.size(); ++v) {
      out = append(append(out, importers[v].importer), importers[v].host);
    }
  }
  starts_[table.size()] = static_cast<std::uint32_t>(bytes);
}

bool FoldedText::searchable(const std::vector<char16_t>& query) {
  return std::all_of(query.begin(), query.end(),
                     [](char16_t unit) { return unit > kOther && unit <= 0xFF; });
}

void FoldedText::find(const std::vector<char16_t>& query, std::vector<std::uint32_t>& lines) const {
  const std::size_t n = query.size();
  std::vector<std::uint8_t> q(query.begin(), query.end());
  const std::uint8_t* text = text_.data();
  const std::size_t size = starts_.back();
  if (n == 0 || n > size) return;
  const std::size_t last = size - n;  // the last position a match may start at
  std::size_t line = 0;
  // The line of a match at position at, found forward from the line of the last (lines are
  // short: a search from the start for each would cost more than the scan); the scan goes on at
  // the next line's first byte.
  auto matched = [&](std::size_t at) {
    while (starts_[line + 1] <= at) ++line;
    lines.push_back(static_cast<std::uint32_t>(line));
    return starts_[line + 1];
  };
  auto matchesAt = [&](std::size_t at) {
    return std::memcmp(text + at + 1, q.data() + 1, n - 1) == 0;
  };
  std::size_t at = 0;
#ifdef __wasm_simd128__
  // 16 positions at a time: those whose first and last byte are the query's, each then compared
  // whole.
  const v128_t first = wasm_i8x16_splat(static_cast<std::int8_t>(q[0]));
  const v128_t end = wasm_i8x16_splat(static_cast<std::int8_t>(q[n - 1]));
  while (at <= last) {
    const v128_t heads = wasm_i8x16_eq(wasm_v128_load(text + at), first);
    const v128_t tails = wasm_i8x16_eq(wasm_v128_load(text + at + n - 1), end);
    std::uint32_t mask = wasm_i8x16_bitmask(wasm_v128_and(heads, tails));
    std::size_t next = at + 16;
    while (mask != 0) {
      const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      if (candidate > last) break;
      if (matchesAt(candidate)) {
        next = matched(candidate);
        break;
      }
    }
    at = next;
  }
#else
  while (at <= last) {
    const void* found = std::memchr(text + at, q[0], last + 1 - at);
    if (found == nullptr) break;
    const std::size_t candidate =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - text);
    at = matchesAt(candidate) ? matched(candidate) : candidate + 1;
  }
#endif
}
