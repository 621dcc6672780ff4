#include "apiset/resolver.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "libapiset/schema_decoder.h"
#include "libapiset/schema_layout.h"
#include "libapiset/table_names.h"
#include "libapiset/win10_namespace_reader.h"

namespace apiset {

namespace {

char16_t fold(char16_t unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

// Whether text begins with prefix, ASCII letters folded; prefix is lower case.
bool startsFolded(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (fold(text[k]) != prefix[k]) return false;
  }
  return true;
}

// Whether key and stored are equal, ASCII letters folded.
bool sameFolded(std::u16string_view key, const Text& stored) {
  if (key.size() != stored.units) return false;
  for (std::uint32_t k = 0; k < stored.units; ++k) {
    if (fold(key[k]) != fold(stored[k])) return false;
  }
  return true;
}

// FNV-1a over the folded units: names that fold alike hash alike.
template <typename Units>
std::uint64_t foldedHash(const Units& units, std::size_t count) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (std::size_t k = 0; k < count; ++k) hash = (hash ^ fold(units[k])) * 0x100000001b3;
  return hash;
}

}  // namespace

// What a query reads of an entry, in 16 bytes, so that it costs one cache line: the part of its
// name that is compared (Windows 10 and 11: the hashed part), and its values as rule 5 reads
// them, value 0 the default host and later ones an importer's.
struct ResolverEntry {
  TextSpan key;
  std::uint32_t firstValue = 0;
  std::uint32_t valueCount = 0;
};

struct Resolver::Tables {
  Layout layout = Layout::kWindows10;
  const std::uint8_t* image = nullptr;
  std::vector<ResolverEntry> entries;
  std::vector<ValueSpan> values;
  // Windows 10 and 11: the hash table as it lies.
  const std::uint8_t* hashTable = nullptr;
  std::uint32_t hashCount = 0;
  std::uint32_t hashFactor = 0;
  // Windows 7 and 8: (hash of the folded name, entry) in ascending order.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> byName;

  // What make builds from each layout's namespace.
  static Expected<std::unique_ptr<Tables>> ofWin10(ImageBytes image, const Win10Namespace& ns);
  static Expected<std::unique_ptr<Tables>> ofWin7(ImageBytes image, const Win7Namespace& ns);

  Text text(const TextSpan& span) const { return {image + span.position, span.units}; }
  Text key(std::uint32_t entry) const { return text(entries[entry].key); }

  // Where the hash table's hashes strictly ascend, as a module's generator writes them, the
  // search finds an entry exactly when its hash is there: then (hash, entry) pairs in open
  // addressing find it in one or two probes instead of twenty. Otherwise it stays empty, and the
  // search itself runs, to land where the loader's lands.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> slots;  // (hash, entry + 1); 0: free

  static std::size_t slotOf(std::uint32_t hash, std::size_t mask) {
    return static_cast<std::size_t>((std::uint64_t{hash} * 0x9E3779B97F4A7C15u) >> 32) & mask;
  }

  void openAddress() {
    for (std::uint32_t k = 1; k < hashCount; ++k) {
      if (loadU32(hashTable + layout::win10::kHashEntrySize * k) <=
          loadU32(hashTable + layout::win10::kHashEntrySize * (k - 1))) {
        return;
      }
    }
    std::size_t size = 2;
    while (size < 2 * std::size_t{hashCount}) size *= 2;
    slots.assign(size, {0, 0});
    for (std::uint32_t k = 0; k < hashCount; ++k) {
      const std::uint8_t* const at = hashTable + layout::win10::kHashEntrySize * k;
      std::size_t slot = slotOf(loadU32(at), size - 1);
      while (slots[slot].second != 0) slot = (slot + 1) & (size - 1);
      slots[slot] = {loadU32(at), loadU32(at + 4) + 1};
    }
  }

  // The entry that the search for hash lands on, whatever its name.
  std::optional<std::uint32_t> landing(std::uint32_t hash) const {
    if (!slots.empty()) {
      for (std::size_t slot = slotOf(hash, slots.size() - 1); slots[slot].second != 0;
           slot = (slot + 1) & (slots.size() - 1)) {
        if (slots[slot].first == hash) return slots[slot].second - 1;
      }
      return std::nullopt;
    }
    std::int64_t low = 0;
    std::int64_t high = std::int64_t{hashCount} - 1;
    while (low <= high) {
      const std::int64_t middle = (low + high) / 2;
      const std::uint8_t* const at = hashTable + layout::win10::kHashEntrySize * middle;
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

  // The entry whose hashed name the key is, by the loader's search: the key is compared with the
  // name of the one entry that the search lands on, and with no other.
  std::optional<std::uint32_t> findHashed(std::u16string_view key) const {
    std::uint32_t hash = 0;
    for (const char16_t unit : key) hash = hash * hashFactor + fold(unit);
    const std::optional<std::uint32_t> entry = landing(hash);
    if (!entry || !sameFolded(key, this->key(*entry))) return std::nullopt;
    return entry;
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

namespace {

// The importer's file name: what follows its last path separator.
std::u16string_view baseName(std::u16string_view importer) {
  const std::size_t separator = importer.find_last_of(u"\\/");
  return separator == std::u16string_view::npos ? importer : importer.substr(separator + 1);
}

}  // namespace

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
  }
  return "unknown";
}

Expected<std::unique_ptr<Resolver::Tables>> Resolver::Tables::ofWin10(ImageBytes image,
                                                                      const Win10Namespace& ns) {
  using namespace layout::win10;
  Expected<Win10Values> values = readWin10Values(ns);
  if (!values) return values.status();
  auto tables = std::make_unique<Tables>();
  Tables& t = *tables;
  t.layout = Layout::kWindows10;
  t.image = image.data();
  t.values = std::move(values->values);
  const std::vector<std::uint32_t>& first = values->first;
  const auto count = static_cast<std::uint32_t>(ns.entries.size());
  const std::optional<ByteView> table =
      ns.rawData.slice(ns.hashOffset, std::uint64_t{kHashEntrySize} * count);
  if (!table) {
    return Status::failure(Reason::kHashTableOutOfRange, ns.rawData.position() + kHashOffsetOffset);
  }
  for (std::uint32_t k = 0; k < count; ++k) {
    const Record<kHashEntrySize> entry =
        table->record<kHashEntrySize>(std::uint64_t{kHashEntrySize} * k).value();
    if (entry.u32<4>() >= count) {
      return Status::failure(Reason::kHashTableOutOfRange,
                             table->position() + std::uint64_t{kHashEntrySize} * k + 4);
    }
  }
  t.entries.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The hashed part of a name may be longer than the name, never longer than the raw data.
    const std::optional<TextSpan> hashed =
        ns.rawData.string(ns.names[i].position - ns.rawData.position(), ns.entries[i].hashedLength);
    if (!hashed) {
      return Status::failure(Reason::kHashedNameOutOfRange, ns.rawData.position() + ns.entryOffset +
                                                                std::uint64_t{kEntrySize} * i +
                                                                kHashedLengthOffset);
    }
    t.entries[i] = {*hashed, first[i], ns.entries[i].valueCount};
  }
  t.hashTable = image.data() + table->position();
  t.hashCount = count;
  t.hashFactor = ns.hashFactor;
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
  const ImageBytes image(data, size);
  Expected<std::unique_ptr<Tables>> tables = decodeNamespace<std::unique_ptr<Tables>>(
      image, [image](const Win7Namespace& ns, std::uint32_t) { return Tables::ofWin7(image, ns); },
      [image](const Win10Namespace& ns, std::uint32_t) { return Tables::ofWin10(image, ns); });
  if (!tables) return tables.status();
  Resolver resolver;
  resolver.tables_ = *std::move(tables);
  return resolver;
}

Resolution Resolver::resolve(std::u16string_view name, std::u16string_view importer) const {
  const Tables& t = *tables_;
  std::optional<std::uint32_t> entry;
  if (t.layout == Layout::kWindows10) {
    if (name.find_first_of(u"\\/") != std::u16string_view::npos ||
        !(startsFolded(name, u"api-") || startsFolded(name, u"ext-"))) {
      return {{}, Unresolved::kNotApiSetName};
    }
    entry = t.findHashed(name.substr(0, name.rfind(u'-')));
  } else {
    if (!startsFolded(name, u"api-")) return {{}, Unresolved::kNotApiSetName};
    std::u16string_view key = name.substr(4);
    if (key.size() >= 4 && startsFolded(key.substr(key.size() - 4), u".dll")) {
      key.remove_suffix(4);
    }
    entry = t.findNamed(key);
  }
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

}  // namespace apiset
