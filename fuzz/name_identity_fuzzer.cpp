// identifyNames against reading every name out and looking it up as a string, on names and an
// image from the fuzzer's bytes: both must refuse alike, or give the same ids, table and orders.
//   byte 0       comparedDirectlyBelow: 255 for 2^32 - 1, otherwise the byte modulo 72
//   byte 1       low 6 bits: the number of names; the high 2 are not read
//   5 per name   flags, then position and units, 16 bits each, little-endian
//   the rest     the image
// A name's flags modulo 16 say what it is: 12 or 13, the name before it again; 14, position and
// units as they stand with the top bit of units set, so that twice them wraps; 15, both as they
// stand; anything else, both reduced to a name within the image.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "libapiset/name_identity.h"
#include "queue_resolution.h"
#include "text_identity.h"

namespace {

using apiset::MaybeSpan;
using apiset::NameId;
using apiset::NameRecord;
using apiset::NameRecords;
using apiset::SchemaImage;
using apiset::TextSpan;

constexpr std::size_t kNameBytes = 5;

[[noreturn]] void fail(const char* what, std::size_t at) {
  std::fprintf(stderr, "name_identity_fuzzer: %s (at %zu)\n", what, at);
  std::abort();
}

void expectTable(const NameRecords& table, const NameRecords& expected) {
  if (!apiset::model::sameNames(table, expected)) fail("the tables differ", table.size());
}

std::uint32_t u16(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t comparedDirectlyBelow = data[0] == 255 ? 0xFFFFFFFF : data[0] % 72u;
  const std::size_t count = data[1] & 0x3F;
  const std::size_t header = 2 + count * kNameBytes;
  if (size < header) return 0;
  const SchemaImage image(data + header, data + size);
  const auto imageSize = static_cast<std::uint32_t>(image.size());

  std::vector<TextSpan> names;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* field = data + 2 + i * kNameBytes;
    const std::uint32_t position = u16(field + 1);
    const std::uint32_t units = u16(field + 3);
    switch (field[0] % 16) {
      case 12:
      case 13:
        names.push_back(names.empty() ? TextSpan{} : names.back());
        break;
      case 14:
        names.push_back({position, units | 0x80000000});
        break;
      case 15:
        names.push_back({position, units});
        break;
      default: {
        const std::uint32_t inside = position % (imageSize + 1);
        names.push_back({inside, units % ((imageSize - inside) / 2 + 1)});
      }
    }
  }

  const std::optional<apiset::model::Identity> expected =
      apiset::model::identifyByText(image, names, {});

  const apiset::Expected<apiset::IdentifiedNames> identified =
      apiset::identifyNames(image, names, comparedDirectlyBelow);
  const bool ok = identified.ok();
  if (ok != expected.has_value()) fail(ok ? "accepts a name outside" : "refuses names inside", 0);
  if (!ok) {
    if (identified.status().reason != apiset::Reason::kNameOutOfRange) fail("a wrong reason", 0);
    return 0;
  }
  const std::vector<NameId>& ids = identified->ids;
  const NameRecords& table = identified->records;
  if (ids.size() != names.size()) fail("gives a wrong number of ids", ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] != expected->ids[i]) fail("the ids differ", i);
  }
  expectTable(table, expected->table);
  for (std::size_t id = 0; id < table.size(); ++id) {
    if (table[id].order != expected->table[id].order) fail("the orders differ", id);
  }
  return 0;
}
