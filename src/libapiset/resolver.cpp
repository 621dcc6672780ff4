#include "apiset/resolver.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "libapiset/ascii_fold.h"
#include "libapiset/schema_decoder.h"
#include "libapiset/schema_layout.h"
#include "libapiset/table_names.h"
#include "libapiset/win7_namespace_reader.h"

namespace apiset {

namespace {

using namespace layout::win10;

// Whether text begins with prefix, ASCII letters folded; prefix is lower case.
bool startsFolded(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (foldAscii(text[k]) != prefix[k]) return false;
  }
  return true;
}

// Whether key and stored are equal, ASCII letters folded.
bool sameFolded(std::u16string_view key, const Text& stored) {
  if (key.size() != stored.units) return false;
  for (std::uint32_t k = 0; k < stored.units; ++k) {
    if (foldAscii(key[k]) != foldAscii(stored[k])) return false;
  }
  return true;
}

// FNV-1a over the folded units: names that fold alike hash alike.
template <typename Units>
std::uint64_t foldedHash(const Units& units, std::size_t count) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (std::size_t k = 0; k < count; ++k) hash = (hash ^ foldAscii(units[k])) * 0x100000001b3;
  return hash;
}

// Four code units in one word, unit 0 in the low bits, so that a query's units and a stored
// name's little-endian bytes give the same word on any host.
constexpr std::uint64_t kLanes = 0x0001000100010001;

std::uint64_t quad(const char16_t* units) {
  return std::uint64_t{units[0]} | (std::uint64_t{units[1]} << 16) |
         (std::uint64_t{units[2]} << 32) | (std::uint64_t{units[3]} << 48);
}

std::uint64_t quadAt(const std::uint8_t* bytes) {
  return std::uint64_t{loadU32(bytes)} | (std::uint64_t{loadU32(bytes + 4)} << 32);
}

// fold on four units at once: a lane whose unit is 0x41 to 0x5A gains 0x20. Below bit 15 a lane
// cannot carry into the next.
std::uint64_t foldQuad(std::uint64_t units) {
  const std::uint64_t low = units & (0x7FFF * kLanes);
  const std::uint64_t fromA = low + (0x8000 - 0x41) * kLanes;  // bit 15: at least 'A'
  const std::uint64_t pastZ = low + (0x8000 - 0x5B) * kLanes;  // bit 15: past 'Z'
  const std::uint64_t upper = fromA & ~pastZ & ~units & (0x8000 * kLanes);
  return units | (upper >> 10);
}

// Whether a lane of units is zero; exact as to whether any is, not as to which.
bool anyZeroLane(std::uint64_t units) {
  return ((units - kLanes) & ~units & (0x8000 * kLanes)) != 0;
}

// A name or an importer as the loader takes it: up to its first NUL, as a C string ends.
std::u16string_view untilNul(std::u16string_view text) {
  const char16_t* const units = text.data();
  const std::size_t size = text.size();
  std::size_t k = 0;
  for (; k + 4 <= size; k += 4) {
    if (anyZeroLane(quad(units + k))) break;
  }
  for (; k < size; ++k) {
    if (units[k] == 0) return text.substr(0, k);
  }
  return text;
}

// Whether the name has a path separator. One pass over each four units testing both, where
// find_first_of(u"\\/") takes a pass per unit of the set for each unit of the name.
bool hasSeparator(std::u16string_view name) {
  const char16_t* const units = name.data();
  const std::size_t size = name.size();
  std::size_t k = 0;
  for (; k + 4 <= size; k += 4) {
    const std::uint64_t q = quad(units + k);
    if (anyZeroLane(q ^ (u'\\' * kLanes)) || anyZeroLane(q ^ (u'/' * kLanes))) return true;
  }
  for (; k < size; ++k) {
    if (units[k] == u'\\' || units[k] == u'/') return true;
  }
  return false;
}

// The importer's file name: what follows its last path separator.
std::u16string_view baseName(std::u16string_view importer) {
  std::size_t k = importer.size();
  while (k > 0 && importer[k - 1] != u'\\' && importer[k - 1] != u'/') --k;
  return importer.substr(k);
}

}  // namespace

// What a query reads of an entry of the layout of Windows 7 and 8, in 16 bytes: its name, and
// its values as rule 5 reads them, value 0 the default host and later ones an importer's.
struct ResolverEntry {
  TextSpan key;
  std::uint32_t firstValue = 0;
  std::uint32_t valueCount = 0;
};

// An entry of the layout of Windows 10 and 11 as a lookup meets it, in 32 bytes, half a cache
// line: the fields that a lookup without an importer reads, each tested once by make. Its later
// value entries are read where they lie, as the loader reads them, each tested when it is read:
// arrays that overlap cost nothing more, and a field out of range fails only the lookups that
// reach it.
struct HashedEntry {
  enum Flag : std::uint32_t {
    kUsed = 1,         // a slot in use
    kOutside = 2,      // the entry, or the entry index that led here, lies past the raw data
    kOddLength = 4,    // HashedLength is odd, which no key matches
    kKeyOutside = 8,   // the hashed part of the name reaches past the raw data
    kValuesCut = 16,   // the value array goes on past the raw data
    kHostOutside = 32  // value 0's host lies past the raw data
  };
  std::uint32_t hash = 0;  // in a slot: the hash of the hash table's row that names the entry
  std::uint32_t flags = 0;
  std::uint32_t keyPosition = 0;   // in the image: the hashed part of the name
  std::uint32_t keyUnits = 0;      // HashedLength / 2
  std::uint32_t valuesOffset = 0;  // from the raw data
  std::uint32_t valueCount = 0;    // of the value entries, those within the raw data
  TextSpan host;                   // value 0's
};
static_assert(sizeof(HashedEntry) == 32, "an entry is half a cache line");

struct Resolver::Tables {
  Layout layout = Layout::kWindows10;
  const std::uint8_t* image = nullptr;
  // Windows 7 and 8: each entry, its values, and (hash of the folded name, entry) in ascending
  // order.
  std::vector<ResolverEntry> entries;
  std::vector<ValueSpan> values;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> byName;
  // Windows 10 and 11: the raw data, each entry by its index (empty when slots holds them), and
  // the hash table as it lies.
  ByteView rawData;
  std::vector<HashedEntry> hashed;
  const std::uint8_t* hashTable = nullptr;
  std::uint32_t hashCount = 0;
  std::uint32_t hashFactor = 0;
  std::uint32_t entryOffset = 0;       // from the raw data
  std::uint32_t factorPowers[4] = {};  // hashFactor to the powers 1, 2, 3 and 4, 32-bit

  // What make builds from each layout's namespace.
  static Expected<std::unique_ptr<Tables>> ofWin10(ImageBytes image, const ByteView& rawData);
  static Expected<std::unique_ptr<Tables>> ofWin7(ImageBytes image, const Win7Namespace& ns);

  Text text(const TextSpan& span) const { return {image + span.position, span.units}; }
  Text key(std::uint32_t entry) const { return text(entries[entry].key); }

  // Where the hash table's hashes strictly ascend, as a module's generator writes them, the
  // search finds an entry exactly when its hash is there: then the entries themselves, each with
  // the hash of its row, lie in open addressing, two thirds full, and a lookup finds its entry in
  // the cache line or two of its slot instead of twenty steps of a search and then the entry.
  // Otherwise it stays empty, and the search itself runs, to land where the loader's lands.
  std::vector<HashedEntry> slots;

  static std::size_t slotOf(std::uint32_t hash, std::size_t size) {
    const auto mixed =
        static_cast<std::uint32_t>((std::uint64_t{hash} * 0x9E3779B97F4A7C15u) >> 32);
    return static_cast<std::size_t>((std::uint64_t{mixed} * size) >> 32);
  }

  // An entry index past the table: whatever lies there is no entry.
  static constexpr HashedEntry kNoEntry{0, HashedEntry::kUsed | HashedEntry::kOutside, 0, 0, 0, 0,
                                        {}};

  void openAddress() {
    for (std::uint32_t k = 1; k < hashCount; ++k) {
      if (loadU32(hashTable + kHashEntrySize * k) <=
          loadU32(hashTable + kHashEntrySize * (k - 1))) {
        return;
      }
    }
    slots.assign(std::size_t{hashCount} + hashCount / 2 + 1, HashedEntry{});
    for (std::uint32_t k = 0; k < hashCount; ++k) {
      const std::uint8_t* const at = hashTable + kHashEntrySize * k;
      const std::uint32_t hash = loadU32(at);
      const std::uint32_t index = loadU32(at + 4);
      std::size_t slot = slotOf(hash, slots.size());
      while (slots[slot].flags & HashedEntry::kUsed) slot = slot + 1 == slots.size() ? 0 : slot + 1;
      slots[slot] = index < hashed.size() ? hashed[index] : kNoEntry;
      slots[slot].hash = hash;
      slots[slot].flags |= HashedEntry::kUsed;
    }
    hashed.clear();
    hashed.shrink_to_fit();
  }

  // The entry that the search for hash lands on, whatever its name; none when it lands on none.
  const HashedEntry* landing(std::uint32_t hash) const {
    if (!slots.empty()) {
      for (std::size_t slot = slotOf(hash, slots.size()); slots[slot].flags & HashedEntry::kUsed;
           slot = slot + 1 == slots.size() ? 0 : slot + 1) {
        if (slots[slot].hash == hash) return &slots[slot];
      }
      return nullptr;
    }
    const std::optional<std::uint32_t> index = rowIndex(hash);
    if (!index) return nullptr;
    return *index < hashed.size() ? &hashed[*index] : &kNoEntry;
  }

  // The entry index of the hash table's row that the loader's binary search for hash lands on.
  std::optional<std::uint32_t> rowIndex(std::uint32_t hash) const {
    std::int64_t low = 0;
    std::int64_t high = std::int64_t{hashCount} - 1;
    while (low <= high) {
      const std::int64_t middle = (low + high) / 2;
      const std::uint8_t* const at = hashTable + kHashEntrySize * middle;
      const std::uint32_t stored = loadU32(at);
      if (hash == stored) return loadU32(at + 4);
      if (hash < stored) {
        high = middle - 1;
      } else {
        low = middle + 1;
      }
    }
    return std::nullopt;
  }

  // The loader's hash of the folded key, four units a step: h * f^4 + u0 * f^3 + u1 * f^2 +
  // u2 * f + u3 is four steps of h * f + u, with one multiplication on the chain instead of four.
  std::uint32_t hashOf(std::u16string_view key) const {
    const char16_t* const units = key.data();
    const std::size_t size = key.size();
    const std::uint32_t f1 = factorPowers[0], f2 = factorPowers[1], f3 = factorPowers[2],
                        f4 = factorPowers[3];
    std::uint32_t hash = 0;
    std::size_t k = 0;
    for (; k + 4 <= size; k += 4) {
      const std::uint64_t q = foldQuad(quad(units + k));
      const auto u0 = static_cast<std::uint32_t>(q & 0xFFFF);
      const auto u1 = static_cast<std::uint32_t>((q >> 16) & 0xFFFF);
      const auto u2 = static_cast<std::uint32_t>((q >> 32) & 0xFFFF);
      const auto u3 = static_cast<std::uint32_t>(q >> 48);
      hash = hash * f4 + (u0 * f3 + u1 * f2 + u2 * f1 + u3);
    }
    for (; k < size; ++k) hash = hash * f1 + foldAscii(units[k]);
    return hash;
  }

  // Whether the key equals the hashed name at position, of as many units, ASCII folded.
  bool sameHashed(std::u16string_view key, std::uint32_t position) const {
    const char16_t* const units = key.data();
    const std::uint8_t* const stored = image + position;
    const std::size_t size = key.size();
    std::size_t k = 0;
    for (; k + 4 <= size; k += 4) {
      if (foldQuad(quad(units + k)) != foldQuad(quadAt(stored + 2 * k))) return false;
    }
    for (; k < size; ++k) {
      if (foldAscii(units[k]) != foldAscii(static_cast<char16_t>(loadU16(stored + 2 * k))))
        return false;
    }
    return true;
  }

  // The string of a value entry field pair at field, or none when it does not lie in the raw
  // data.
  std::optional<Text> valueText(std::uint64_t record, std::uint32_t field) const {
    const std::optional<TextSpan> span =
        rawData.string(loadU32(image + record + field), loadU32(image + record + field + 4));
    if (!span) return std::nullopt;
    return text(*span);
  }

  Resolution resolveHashed(std::u16string_view name, std::u16string_view importer) const;

  // The entry that the lookup of name finds, with its hash, or why none is found (rules 1 to 4).
  struct Found {
    const HashedEntry* entry = nullptr;
    std::uint32_t hash = 0;
    Unresolved why = Unresolved::kNone;
  };
  Found findHashed(std::u16string_view name) const;
  Text wholeNameHashed(std::u16string_view name) const;

  // The entry that name, "api-" and all, finds in the layout of Windows 7 and 8: "api-" and a
  // final ".dll" removed, the first in table order whose name folds as the rest does.
  std::optional<std::uint32_t> findWin7(std::u16string_view name) const {
    if (!startsFolded(name, u"api-")) return std::nullopt;
    std::u16string_view key = name.substr(4);
    if (key.size() >= 4 && startsFolded(key.substr(key.size() - 4), u".dll")) key.remove_suffix(4);
    return findNamed(key);
  }

  // The first entry in table order whose name folds as the key does.
  std::optional<std::uint32_t> findNamed(std::u16string_view key) const {
    const std::uint64_t hash = foldedHash(key, key.size());
    auto at =
        std::lower_bound(byName.begin(), byName.end(), std::make_pair(hash, std::uint32_t{0}));
    for (; at != byName.end() && at->first == hash; ++at) {
      if (sameFolded(key, this->key(at->second))) return at->second;
    }
    return std::nullopt;
  }
};

Resolver::Tables::Found Resolver::Tables::findHashed(std::u16string_view name) const {
  if (hasSeparator(name) || !(startsFolded(name, u"api-") || startsFolded(name, u"ext-"))) {
    return {nullptr, 0, Unresolved::kNotApiSetName};
  }
  // The last hyphen lies near the end ("-l1-1-0.dll"): a search from there is short.
  std::size_t end = name.size();
  while (name[end - 1] != u'-') --end;
  const std::u16string_view key = name.substr(0, end - 1);
  const std::uint32_t hash = hashOf(key);
  const HashedEntry* const found = landing(hash);
  if (!found) return {nullptr, hash, Unresolved::kNoSuchApiSet};
  const HashedEntry& entry = *found;
  // The loader reads the entry that the row names, wherever it lies.
  if (entry.flags & HashedEntry::kOutside) return {nullptr, hash, Unresolved::kOutOfRange};
  // A name of another length is told apart without reading it.
  if ((entry.flags & HashedEntry::kOddLength) || key.size() != entry.keyUnits) {
    return {nullptr, hash, Unresolved::kNoSuchApiSet};
  }
  if (entry.flags & HashedEntry::kKeyOutside) return {nullptr, hash, Unresolved::kOutOfRange};
  if (!sameHashed(key, entry.keyPosition)) return {nullptr, hash, Unresolved::kNoSuchApiSet};
  return {found, hash, Unresolved::kNone};
}

Text Resolver::Tables::wholeNameHashed(std::u16string_view name) const {
  const Found found = findHashed(name);
  if (!found.entry) return {};
  // An entry keeps no index of its own: the row that led to it is searched for again, and lands
  // where the lookup's did (where the hashes ascend, as slots need, each is there once).
  const std::optional<std::uint32_t> index = rowIndex(found.hash);
  if (!index) return {};
  const std::optional<Record<kEntrySize>> record =
      rawData.record<kEntrySize>(std::uint64_t{entryOffset} + std::uint64_t{kEntrySize} * *index);
  if (!record) return {};
  const std::optional<TextSpan> whole =
      rawData.string(record->u32<kNameOffsetOffset>(), record->u32<kNameLengthOffset>());
  return whole ? text(*whole) : Text{};
}

Resolution Resolver::Tables::resolveHashed(std::u16string_view name,
                                           std::u16string_view importer) const {
  const Found found = findHashed(name);
  if (!found.entry) return {{}, found.why};
  const HashedEntry& entry = *found.entry;
  const bool cut = (entry.flags & HashedEntry::kValuesCut) != 0;
  const std::uint64_t values = rawData.position() + entry.valuesOffset;
  const auto record = [values](std::uint32_t j) {
    return values + std::uint64_t{kValueEntrySize} * j;
  };
  if (importer.empty()) {
    if (entry.valueCount == 0) return {{}, cut ? Unresolved::kOutOfRange : Unresolved::kNoHost};
    if (entry.flags & HashedEntry::kHostOutside) return {{}, Unresolved::kOutOfRange};
    const Text host = text(entry.host);
    if (host.empty()) return {{}, Unresolved::kNoHost};
    return {host, Unresolved::kNone};
  }
  std::optional<Text> host;
  {
    const std::u16string_view file = baseName(importer);
    for (std::uint32_t j = 1; j < entry.valueCount && !host; ++j) {
      const std::optional<Text> named = valueText(record(j), kImporterOffsetOffset);
      if (!named) return {{}, Unresolved::kOutOfRange};
      if (sameFolded(file, *named)) {
        host = valueText(record(j), kHostOffsetOffset);
        if (!host) return {{}, Unresolved::kOutOfRange};
      }
    }
    // The search went on past the raw data without a match.
    if (!host && cut && entry.valueCount > 0) return {{}, Unresolved::kOutOfRange};
  }
  if (!host) {
    if (entry.valueCount == 0) return {{}, cut ? Unresolved::kOutOfRange : Unresolved::kNoHost};
    if (entry.flags & HashedEntry::kHostOutside) return {{}, Unresolved::kOutOfRange};
    host = text(entry.host);
  }
  if (host->empty()) return {{}, Unresolved::kNoHost};
  return {*host, Unresolved::kNone};
}

const char* unresolvedName(Unresolved why) {
  switch (why) {
    case Unresolved::kNone:
      return "resolved";
    case Unresolved::kNotApiSetName:
      return "not an API set name";
    case Unresolved::kNoSuchApiSet:
      return "no such API set";
    case Unresolved::kNoHost:
      return "no host";
    case Unresolved::kOutOfRange:
      return "lookup out of range";
  }
  return "unknown";
}

Expected<std::unique_ptr<Resolver::Tables>> Resolver::Tables::ofWin10(ImageBytes image,
                                                                      const ByteView& rawData) {
  const std::optional<Record<kHeaderSize>> header = rawData.record<kHeaderSize>(0);
  if (!header) return Status::failure(Reason::kNamespaceTooShort, rawData.position());
  const std::uint32_t count = header->u32<kCountOffset>();
  const std::uint32_t entryOffset = header->u32<kEntryOffsetOffset>();
  const std::optional<ByteView> table =
      rawData.slice(header->u32<kHashOffsetOffset>(), std::uint64_t{kHashEntrySize} * count);
  if (!table) {
    return Status::failure(Reason::kHashTableOutOfRange, rawData.position() + kHashOffsetOffset);
  }
  auto tables = std::make_unique<Tables>();
  Tables& t = *tables;
  t.layout = Layout::kWindows10;
  t.image = image.data();
  t.rawData = rawData;
  // No larger than the hash table, which lies in the raw data.
  t.hashed.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    HashedEntry& entry = t.hashed[i];
    const std::optional<Record<kEntrySize>> record =
        rawData.record<kEntrySize>(std::uint64_t{entryOffset} + std::uint64_t{kEntrySize} * i);
    if (!record) {
      entry.flags = HashedEntry::kOutside;
      continue;
    }
    const std::uint32_t hashedLength = record->u32<kHashedLengthOffset>();
    if (hashedLength % 2 != 0) entry.flags |= HashedEntry::kOddLength;
    entry.keyUnits = hashedLength / 2;
    // The hashed part of a name may be longer than the name, never longer than the raw data.
    const std::optional<TextSpan> key =
        rawData.string(record->u32<kNameOffsetOffset>(), hashedLength);
    if (key) {
      entry.keyPosition = key->position;
    } else {
      entry.flags |= HashedEntry::kKeyOutside;
    }
    entry.valuesOffset = record->u32<kValuesOffsetOffset>();
    const std::uint32_t valueCount = record->u32<kValueCountOffset>();
    const std::uint64_t room = entry.valuesOffset > rawData.size()
                                   ? 0
                                   : (rawData.size() - entry.valuesOffset) / kValueEntrySize;
    entry.valueCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(valueCount, room));
    if (entry.valueCount < valueCount) entry.flags |= HashedEntry::kValuesCut;
    if (entry.valueCount > 0) {
      const std::optional<Record<kValueEntrySize>> value =
          rawData.record<kValueEntrySize>(entry.valuesOffset);
      const std::optional<TextSpan> host =
          rawData.string(value->u32<kHostOffsetOffset>(), value->u32<kHostLengthOffset>());
      if (host) {
        entry.host = *host;
      } else {
        entry.flags |= HashedEntry::kHostOutside;
      }
    }
  }
  t.hashTable = image.data() + table->position();
  t.hashCount = count;
  t.hashFactor = header->u32<kHashFactorOffset>();
  t.entryOffset = entryOffset;
  std::uint32_t power = 1;
  for (std::uint32_t& p : t.factorPowers) p = power *= t.hashFactor;
  t.openAddress();
  return tables;
}

Expected<std::unique_ptr<Resolver::Tables>> Resolver::Tables::ofWin7(ImageBytes image,
                                                                     const Win7Namespace& ns) {
  const Expected<NameTable> names = tableNames(image, ns);
  if (!names) return names.status();
  auto tables = std::make_unique<Tables>();
  Tables& t = *tables;
  t.layout = Layout::kWindows7;
  t.image = image.data();
  const TextSpan noImporter = ns.rawData.string(0, 0).value();
  t.entries.resize(ns.entries.size());
  for (std::size_t i = 0; i < ns.entries.size(); ++i) {
    const Win7Entry& entry = ns.entries[i];
    const auto first = static_cast<std::uint32_t>(t.values.size());
    if (entry.form == Win7Form::kImporterSpecific) {
      t.values.push_back({noImporter, entry.host});
      t.values.push_back(ns.importers[entry.detail]);
    } else {
      // As the table resolves its name: an alias's target's host, a duplicate's first host.
      const NameRecord& name = names->names[names->ids[i]];
      t.values.push_back({noImporter, name.host.value_or(noImporter)});
    }
    t.entries[i] = {ns.names[i], first, static_cast<std::uint32_t>(t.values.size()) - first};
  }
  // By hash, then by entry: of names that fold alike, the first in table order is met first.
  t.byName.reserve(ns.entries.size());
  for (std::uint32_t i = 0; i < ns.entries.size(); ++i) {
    const Text name = t.key(i);
    t.byName.emplace_back(foldedHash(name, name.units), i);
  }
  std::sort(t.byName.begin(), t.byName.end());
  return tables;
}

Resolver::Resolver() : tables_(std::make_unique<Tables>()) {}
Resolver::Resolver(Resolver&&) noexcept = default;
Resolver& Resolver::operator=(Resolver&&) noexcept = default;
Resolver::~Resolver() = default;

Expected<Resolver> Resolver::make(const std::uint8_t* data, std::size_t size) {
  return make(data, size, DecodeOptions{});
}

Expected<Resolver> Resolver::make(const std::uint8_t* data, std::size_t size,
                                  const DecodeOptions& options) {
  const ImageBytes image(data, size);
  // As decodeNamespace chooses the layout, but the layout of Windows 10 and 11 is read here as a
  // lookup reads it, a field at a time, so that one out of range fails only the lookups that
  // reach it.
  const Expected<ByteView> rawData = namespaceData(image);
  if (!rawData) return rawData.status();
  const std::uint32_t version = rawData->readU32(kVersionOffset).value_or(0);
  // The namespace of Windows 7 and 8 is freed before the other layout is read.
  Expected<std::unique_ptr<Tables>> tables = [&]() -> Expected<std::unique_ptr<Tables>> {
    const Expected<Win7Namespace> ns = readWin7Namespace(image, *rawData, options);
    if (!ns) return ns.status();
    return Tables::ofWin7(image, *ns);
  }();
  if (!tables && version == kVersion) tables = Tables::ofWin10(image, *rawData);
  if (!tables) return tables.status();
  Resolver resolver;
  resolver.tables_ = *std::move(tables);
  return resolver;
}

Resolution Resolver::resolve(std::u16string_view name, std::u16string_view importer) const {
  const Tables& t = *tables_;
  name = untilNul(name);
  importer = untilNul(importer);
  if (t.layout == Layout::kWindows10) return t.resolveHashed(name, importer);
  if (!startsFolded(name, u"api-")) return {{}, Unresolved::kNotApiSetName};
  const std::optional<std::uint32_t> entry = t.findWin7(name);
  if (!entry) return {{}, Unresolved::kNoSuchApiSet};
  const ResolverEntry& found = t.entries[*entry];
  if (found.valueCount == 0) return {{}, Unresolved::kNoHost};
  const ValueSpan* const values = t.values.data() + found.firstValue;
  Text host = t.text(values[0].host);
  if (!importer.empty()) {
    const std::u16string_view file = baseName(importer);
    for (std::uint32_t j = 1; j < found.valueCount; ++j) {
      if (sameFolded(file, t.text(values[j].importer))) {
        host = t.text(values[j].host);
        break;
      }
    }
  }
  if (host.empty()) return {{}, Unresolved::kNoHost};
  return {host, Unresolved::kNone};
}

Text Resolver::apiSet(std::u16string_view name) const {
  const Tables& t = *tables_;
  name = untilNul(name);
  if (t.layout == Layout::kWindows10) return t.wholeNameHashed(name);
  const std::optional<std::uint32_t> entry = t.findWin7(name);
  return entry ? t.key(*entry) : Text{};
}

}  // namespace apiset
