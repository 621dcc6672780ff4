// Tables of 65,472 entries or more, which the library reads and sorts as it does a real one,
// expanded by the fixture writer from a description of a few bytes, so that
// libFuzzer mutates the table's shape rather than megabytes of it. Each module goes through every
// check of schema_image_checks.h, and its outcome must be the one that the description implies:
// the first fault planted, in table order, as the reading of the whole table in order would find
// it, or without one the table of the API sets described, line for line.
//
// The description, byte by byte (bytes past its end count as 0):
//   0     bit 0: the layout (0: Windows 7 and 8, 1: Windows 10 and 11); bits 1-2: the table's
//         order of the names (ascending, descending, scattered by a prime stride, shuffled); bits
//         3-5: the names' shape (kShort, kLong, kMixedCase, kWide, kOverlapping, kShortAndLong,
//         kOverlappingOdd, and 7 as kShort)
//   1, 2  the entry count above 65,472, little-endian, in its low 15 bits: 65,472 to 98,239
//   3     the seed of every pseudo-random choice
//   4     Windows 7 and 8: aliases (low half) and importer-specific API sets (high half), in
//         sixteenths; Windows 10 and 11: API sets with a second, importer's value (low half) and
//         API sets without values (high half), in sixteenths
//   5     every so many entries one takes the name of an earlier one (below 2: none)
//   6     the number of distinct hosts, less one
//   7...  up to 8 faults of three bytes: the kind (FaultKind, by layout), then the entry as a
//         16-bit fraction of the table, little-endian

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "apiset/little_endian.h"
#include "apiset/schema.h"
#include "schema_fixture.h"
#include "schema_image_checks.h"

namespace {

using apiset::Reason;
using apiset::SchemaImage;
using apiset::Status;
namespace fixture = apiset::fixture;
namespace win7 = apiset::layout::win7;
namespace win10 = apiset::layout::win10;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "large_table_fuzzer: %s\n", what);
  std::abort();
}

constexpr std::uint32_t kLeastCount = 65472;
constexpr std::size_t kMostFaults = 8;

enum Shape : std::uint8_t {
  kShort,           // "api-" and four digits of base 36: the sort of short names
  kLong,            // one in 16 of 73 units, digits in the middle: the keys of long names
  kMixedCase,       // short, letters in either case
  kWide,            // short, some with a unit above 0xFF among the units packed first
  kOverlapping,     // slices of one text of 2,048 units, at even positions, many alike
  kShortAndLong,    // one in 4 of 73 units
  kOverlappingOdd,  // slices of one text at any byte position
};

// Faults, by layout, each of one entry; in each layout the reading faults in the order in which
// an entry's fields are tested, so that of two on one entry the lower is the one found.
enum FaultKind : std::uint8_t {
  kNameOutside,    // the name's length reaches past the raw data
  kValuesOutside,  // the value array's offset lies past it
  kHostOutside,    // value 0's host reaches past it (Windows 10: an entry with values)
  kValueCount3,    // Windows 7: value count 3
  kValueCount0,    // Windows 7: value count 0
  kTargetMissing,  // Windows 7: an alias refers to an offset that no name has
  kFaultKinds7,
  kImporterOutside = 3,  // Windows 10: value 1's importer reaches past the raw data
  kFaultKinds10,
};

struct Description {
  bool modern = false;
  std::uint8_t order = 0;
  Shape shape = kShort;
  std::uint32_t count = kLeastCount;
  std::uint8_t seed = 0;
  std::uint32_t firstShare = 0;   // sixteenths
  std::uint32_t secondShare = 0;  // sixteenths
  std::uint32_t repeatEvery = 0;
  std::uint32_t hosts = 1;
  std::vector<std::pair<FaultKind, std::uint32_t>> faults;  // kind, entry
};

Description describe(const std::uint8_t* data, std::size_t size) {
  const auto at = [&](std::size_t k) -> std::uint32_t { return k < size ? data[k] : 0; };
  Description d;
  d.modern = (at(0) & 1) != 0;
  d.order = static_cast<std::uint8_t>(at(0) >> 1 & 3);
  d.shape = static_cast<Shape>((at(0) >> 3 & 7) % 7);
  d.count = kLeastCount + ((at(1) | at(2) << 8) & 0x7FFF);
  d.seed = static_cast<std::uint8_t>(at(3));
  d.firstShare = at(4) & 15;
  d.secondShare = at(4) >> 4;
  d.repeatEvery = at(5) < 2 ? 0 : at(5);
  d.hosts = 1 + at(6);
  for (std::size_t k = 7; k + 3 <= size && d.faults.size() < kMostFaults; k += 3) {
    const std::uint32_t kinds = d.modern ? kFaultKinds10 : kFaultKinds7;
    const std::uint32_t entry =
        static_cast<std::uint32_t>((std::uint64_t{at(k + 1) | at(k + 2) << 8} * d.count) >> 16);
    d.faults.emplace_back(static_cast<FaultKind>(at(k) % kinds), entry);
  }
  return d;
}

std::u16string base36(std::uint32_t n) {
  static const char16_t kDigits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
  std::u16string digits(4, u'0');
  for (std::size_t k = 4; k-- > 0; n /= 36) digits[k] = kDigits[n % 36];
  return digits;
}

// Name n of the shape, of the description's count names; distinct names for distinct n.
std::u16string nameOf(const Description& d, std::uint32_t n, std::mt19937& engine) {
  Shape shape = d.shape;
  // Long names cost the most to rank, on the caller alone, and so come among short ones.
  if (shape == kLong || shape == kShortAndLong) {
    shape = n % (shape == kLong ? 16 : 4) == 0 ? kLong : kShort;
  }
  switch (shape) {
    case kLong:
      return u"api-ms-win-core-a-long-contract-name-shared-by-" + base36(n) +
             u"-every-api-set-of-it-l1-1-0";
    case kMixedCase: {
      std::u16string name = u"api-ms-" + base36(n);
      for (char16_t& unit : name) {
        if (unit >= u'a' && unit <= u'z' && engine() % 2 == 0) unit = unit - u'a' + u'A';
      }
      return name;
    }
    case kWide: {
      // With an even seed every fifth name is wide; with an odd one only the last few of the name
      // order, which then lie in one part of the table or in a few: packing must see their high
      // bytes wherever they lie.
      const bool wide = d.seed % 2 == 0 ? n % 5 == 0 : n + 1 + (d.seed >> 1) % 8 >= d.count;
      if (!wide) return u"api-" + base36(n);
      std::u16string digits = base36(n);
      digits[0] = static_cast<char16_t>(0x0100 + n % 7);
      return u"api-" + digits;
    }
    default:
      return u"api-" + base36(n);
  }
}

// The table's order: entry i is given name order[i].
std::vector<std::uint32_t> tableOrder(const Description& d, std::mt19937& engine) {
  std::vector<std::uint32_t> order(d.count);
  for (std::uint32_t i = 0; i < d.count; ++i) {
    switch (d.order) {
      case 0:
        order[i] = i;
        break;
      case 1:
        order[i] = d.count - 1 - i;
        break;
      case 2: {
        const std::uint64_t stride = d.count % 7919 == 0 ? 7907 : 7919;
        order[i] = static_cast<std::uint32_t>(i * stride % d.count);
        break;
      }
      default:
        order[i] = i;
    }
  }
  if (d.order == 3) std::shuffle(order.begin(), order.end(), engine);
  return order;
}

bool overlapping(Shape shape) { return shape == kOverlapping || shape == kOverlappingOdd; }

// A module as described, before its faults: the image, the positions of its fields, each entry's
// name and the host that the table must give it, and which entries are aliases (Windows 7) or
// have a second value (Windows 10).
struct Module {
  SchemaImage bytes;
  std::vector<std::uint32_t> entries;
  std::vector<std::uint32_t> valueArrays;
  std::vector<std::u16string> names;
  std::vector<std::u16string> hosts;
  std::vector<bool> alias;
  std::vector<bool> secondValue;
};

constexpr std::uint32_t kTextUnits = 2048;

// Re-points every entry's name at a slice of a text of kTextUnits units appended to the raw data,
// mostly 'a' and 'b' so that slices share long prefixes, now and then U+0101; lengths up to 80
// units, on both sides of the direct comparison's 64.
template <typename Built>
void overlapNames(const Description& d, Built& built, std::uint32_t nameOffsetField,
                  std::uint32_t nameLengthField, std::mt19937& engine, Module& m) {
  const std::uint32_t text = built.layout.rawSize;
  std::u16string units(kTextUnits, u'a');
  for (char16_t& unit : units) {
    const std::uint32_t r = engine() % 64;
    unit = r == 0 ? u'\u0101' : r % 2 == 0 ? u'a' : u'b';
  }
  for (std::uint32_t k = 0; k < kTextUnits; ++k) {
    fixture::putU16(built.bytes, built.layout.rawData + text + 2 * k, units[k]);
  }
  fixture::putU32(built.bytes, built.layout.sectionHeader + fixture::field::kSizeOfRawData,
                  text + 2 * kTextUnits);
  for (std::uint32_t i = 0; i < d.count; ++i) {
    const std::uint32_t length = 1 + engine() % 80;
    const std::uint32_t room = 2 * (kTextUnits - length);
    std::uint32_t byte = engine() % (room + 1);
    if (d.shape == kOverlapping) byte &= ~1u;
    fixture::putU32(built.bytes, built.layout.entries[i] + nameOffsetField, text + byte);
    fixture::putU32(built.bytes, built.layout.entries[i] + nameLengthField, 2 * length);
    std::u16string& name = m.names[i];
    name.resize(length);
    for (std::uint32_t k = 0; k < length; ++k) {
      const std::uint64_t p = std::uint64_t{built.layout.rawData} + text + byte + 2 * k;
      name[k] = static_cast<char16_t>(built.bytes[p] | built.bytes[p + 1] << 8);
    }
  }
}

// Which entries take the name of an earlier one: every repeatEvery-th, from one of the 1,000
// before it that may (canRepeat), itself then one that may.
void repeatNames(const Description& d, std::vector<std::u16string>& names,
                 std::vector<bool>& canRepeat, std::mt19937& engine) {
  if (d.repeatEvery == 0 || overlapping(d.shape)) return;
  for (std::uint32_t i = d.repeatEvery - 1; i < d.count; i += d.repeatEvery) {
    if (!canRepeat[i]) continue;
    const std::uint32_t from = i - 1 - engine() % std::min<std::uint32_t>(i, 1000);
    if (canRepeat[from]) names[i] = names[from];
  }
}

std::u16string hostName(const Description& d, std::mt19937& engine) {
  return u"h" + base36(engine() % d.hosts) + u".dll";
}

Module win7Module(const Description& d, std::mt19937& engine) {
  Module m;
  const std::vector<std::uint32_t> order = tableOrder(d, engine);
  const bool overlap = overlapping(d.shape);
  enum Form : std::uint8_t { kSingle, kAlias, kImporter };
  std::vector<Form> forms(d.count, kSingle);
  std::vector<bool> canRepeat(d.count, true);
  for (std::uint32_t i = 0; i + 1 < d.count && !overlap; ++i) {
    const std::uint32_t r = engine() % 16;
    if (r < d.firstShare) {
      forms[i] = kAlias;
      canRepeat[i] = false;  // an alias's name is its own, so that its host is its target's
    } else if (r < d.firstShare + d.secondShare) {
      forms[i] = kImporter;
    }
  }
  m.names.resize(d.count);
  for (std::uint32_t i = 0; i < d.count; ++i) m.names[i] = nameOf(d, order[i], engine);
  repeatNames(d, m.names, canRepeat, engine);

  // An alias refers forward, maybe to another alias, or back to an API set with a host of its
  // own, so that every chain ends.
  std::vector<std::size_t> targets(d.count, 0);
  std::vector<fixture::ApiSetSpec> apiSets;
  apiSets.reserve(d.count);
  std::vector<std::u16string> ownHosts(d.count);
  for (std::uint32_t i = 0; i < d.count; ++i) {
    ownHosts[i] = hostName(d, engine);
    switch (forms[i]) {
      case kSingle:
        apiSets.push_back(fixture::single(m.names[i], ownHosts[i]));
        break;
      case kImporter:
        apiSets.push_back(fixture::importerSpecific(
            m.names[i], ownHosts[i], u"imp" + base36(i % 50) + u".dll", hostName(d, engine)));
        break;
      case kAlias: {
        std::size_t target = i + 1 + engine() % std::min<std::uint32_t>(64, d.count - 1 - i);
        if (engine() % 2 == 0) {
          const std::size_t back = engine() % d.count;
          if (forms[back] != kAlias && back != i) target = back;
        }
        targets[i] = target;
        apiSets.push_back(fixture::alias(m.names[i], target));
        break;
      }
    }
  }
  fixture::ImageSpec plan;
  plan.apiSets = std::move(apiSets);
  // Not 6, the version of the later layout, which a namespace that fails here would be read as.
  plan.headerWord = d.seed % 2 == 0 ? 2 : 4;
  if (overlap) plan.trailingBytes = 2 * kTextUnits;
  fixture::BuiltImage built = fixture::buildImage(plan);
  if (overlap) {
    overlapNames(d, built, fixture::field::kNameOffset, fixture::field::kNameLength, engine, m);
  }

  // The host of a name is that of its first entry in table order, all of them API sets with a
  // host of their own; an alias's is its target's name's, found from the end.
  std::unordered_map<std::u16string, std::u16string> firstHost;
  for (std::uint32_t i = 0; i < d.count; ++i) {
    if (forms[i] != kAlias) firstHost.emplace(m.names[i], ownHosts[i]);
  }
  m.hosts.resize(d.count);
  for (std::uint32_t i = d.count; i-- > 0;) {
    if (forms[i] != kAlias) {
      m.hosts[i] = firstHost.at(m.names[i]);
    } else {
      const std::size_t t = targets[i];
      m.hosts[i] = forms[t] == kAlias ? m.hosts[t] : firstHost.at(m.names[t]);
    }
  }
  m.bytes = std::move(built.bytes);
  m.entries = std::move(built.layout.entries);
  m.valueArrays = std::move(built.layout.valueArrays);
  for (const Form form : forms) m.alias.push_back(form == kAlias);
  m.secondValue.assign(d.count, false);
  return m;
}

Module win10Module(const Description& d, std::mt19937& engine) {
  Module m;
  const std::vector<std::uint32_t> order = tableOrder(d, engine);
  m.names.resize(d.count);
  for (std::uint32_t i = 0; i < d.count; ++i) m.names[i] = nameOf(d, order[i], engine);
  std::vector<bool> canRepeat(d.count, true);
  repeatNames(d, m.names, canRepeat, engine);
  fixture::Win10ImageSpec plan;
  plan.apiSets.reserve(d.count);
  std::vector<std::u16string> ownHosts(d.count);
  for (std::uint32_t i = 0; i < d.count; ++i) {
    fixture::Win10ApiSetSpec apiSet = fixture::win10(m.names[i], hostName(d, engine));
    const std::uint32_t r = engine() % 16;
    if (r < d.firstShare) {
      apiSet.values.push_back({u"imp" + base36(i % 50) + u".dll", hostName(d, engine)});
    } else if (r < d.firstShare + d.secondShare) {
      apiSet.values.clear();
    }
    ownHosts[i] = apiSet.values.empty() ? u"" : apiSet.values[0].host;
    m.secondValue.push_back(apiSet.values.size() > 1);
    plan.apiSets.push_back(std::move(apiSet));
  }
  if (overlapping(d.shape)) plan.trailingBytes = 2 * kTextUnits;
  fixture::BuiltWin10Image built = fixture::buildWin10Image(plan);
  if (overlapping(d.shape)) {
    overlapNames(d, built, win10::kNameOffsetOffset, win10::kNameLengthOffset, engine, m);
  }
  std::unordered_map<std::u16string, std::u16string> firstHost;
  for (std::uint32_t i = 0; i < d.count; ++i) firstHost.emplace(m.names[i], ownHosts[i]);
  for (std::uint32_t i = 0; i < d.count; ++i) m.hosts.push_back(firstHost.at(m.names[i]));
  m.bytes = std::move(built.bytes);
  m.entries = std::move(built.layout.entries);
  m.valueArrays = std::move(built.layout.valueArrays);
  m.alias.assign(d.count, false);
  return m;
}

// What the faults make of the module, by table order: the failure of readTable (kNone: none),
// and of readSchema where only it fails.
struct Outcome {
  Status table;
  Status schema;
};

// A failure at entry, ordered by entry and then by the order of the entry's tests.
struct Planted {
  std::uint32_t entry = UINT32_MAX;
  std::uint32_t rank = UINT32_MAX;
  Status status;
  void keepFirst(std::uint32_t atEntry, std::uint32_t atRank, Status what) {
    if (atEntry < entry || (atEntry == entry && atRank < rank)) *this = {atEntry, atRank, what};
  }
};

constexpr std::uint32_t kOutside = 0xFFFFFFF0;

Outcome plantFaults(const Description& d, Module& m) {
  Planted reading;
  Planted missing;
  Planted importer;
  for (const auto& [kind, i] : d.faults) {
    const std::uint32_t entry = m.entries[i];
    const std::uint32_t values = m.valueArrays[i];
    if (!d.modern) {
      switch (kind) {
        case kNameOutside:
          fixture::putU32(m.bytes, entry + win7::kNameLengthOffset, kOutside);
          reading.keepFirst(i, kind, {Reason::kNameOutOfRange, entry + win7::kNameOffsetOffset});
          break;
        case kValuesOutside:
          fixture::putU32(m.bytes, entry + win7::kValuesOffsetOffset, kOutside);
          reading.keepFirst(i, kind,
                            {Reason::kValuesOutOfRange, entry + win7::kValuesOffsetOffset});
          break;
        case kHostOutside:
          fixture::putU32(m.bytes, values + fixture::field::kHostLength, kOutside);
          reading.keepFirst(i, kind,
                            {Reason::kHostOutOfRange, values + fixture::field::kHostOffset});
          break;
        case kValueCount3:
        case kValueCount0:
          fixture::putU32(m.bytes, values + fixture::field::kValueCount,
                          kind == kValueCount3 ? 3 : 0);
          reading.keepFirst(i, kValueCount3,
                            {Reason::kValueCountInvalid, values + fixture::field::kValueCount});
          break;
        case kTargetMissing:
          if (!m.alias[i]) break;
          fixture::putU32(m.bytes, values + fixture::field::kRefNameOffset, kOutside);
          missing.keepFirst(i, 0,
                            {Reason::kAliasTargetMissing, values + fixture::field::kRefNameOffset});
          break;
        default:
          break;
      }
      continue;
    }
    switch (kind) {
      case kNameOutside:
        fixture::putU32(m.bytes, entry + win10::kNameLengthOffset, kOutside);
        reading.keepFirst(i, kind, {Reason::kNameOutOfRange, entry + win10::kNameOffsetOffset});
        break;
      case kValuesOutside:
        fixture::putU32(m.bytes, entry + win10::kValuesOffsetOffset, kOutside);
        reading.keepFirst(i, kind, {Reason::kValuesOutOfRange, entry + win10::kValuesOffsetOffset});
        break;
      case kHostOutside:
        // An entry without values has no host to move.
        if (apiset::loadU32(m.bytes.data() + entry + win10::kValueCountOffset) == 0) break;
        fixture::putU32(m.bytes, values + win10::kHostLengthOffset, kOutside);
        reading.keepFirst(i, kind, {Reason::kHostOutOfRange, values + win10::kHostOffsetOffset});
        break;
      case kImporterOutside: {
        if (!m.secondValue[i]) break;
        const std::uint32_t value1 = values + win10::kValueEntrySize;
        fixture::putU32(m.bytes, value1 + win10::kImporterLengthOffset, kOutside);
        importer.keepFirst(i, 0,
                           {Reason::kImporterOutOfRange, value1 + win10::kImporterOffsetOffset});
        break;
      }
      default:
        break;
    }
  }
  if (!reading.status.ok()) return {reading.status, reading.status};
  if (!missing.status.ok()) return {missing.status, missing.status};
  return {{}, importer.status};
}

bool sameStatus(const Status& a, const Status& b) {
  return a.reason == b.reason && a.offset == b.offset;
}

void report(const char* call, const Status& got, const Status& expected) {
  std::fprintf(stderr, "large_table_fuzzer: %s gives %s at %llu, the description %s at %llu\n",
               call, apiset::reasonName(got.reason), static_cast<unsigned long long>(got.offset),
               apiset::reasonName(expected.reason),
               static_cast<unsigned long long>(expected.offset));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Description d = describe(data, size);
  std::mt19937 engine(d.seed);
  Module m = d.modern ? win10Module(d, engine) : win7Module(d, engine);
  const Outcome expected = plantFaults(d, m);
  const CheckedImage read = checkSchemaImage(m.bytes.data(), m.bytes.size());

  const auto& table = read.table;
  if (!sameStatus(table.status(), expected.table)) {
    report("readTable", table.status(), expected.table);
    fail("the table fails otherwise than its faults imply");
  }
  if (table) {
    // Of equal names the first, whose host every entry of that name was given.
    std::vector<std::pair<std::u16string, std::u16string>> lines;
    for (std::uint32_t i = 0; i < d.count; ++i) lines.emplace_back(m.names[i], m.hosts[i]);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                lines.end());
    if (table->size() != lines.size()) fail("the table has another number of lines");
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if ((*table)[k].name.str() != lines[k].first) fail("a line has another name");
      if ((*table)[k].host.str() != lines[k].second) fail("a line has another host");
    }
  }
  if (read.schema && !sameStatus(*read.schema, expected.schema)) {
    report("readSchema", *read.schema, expected.schema);
    fail("the schema fails otherwise than its faults imply");
  }
  return 0;
}
