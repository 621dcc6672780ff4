// The checks of checkSchemaImage (schema_image_checks.h).
//
// Names may overlap one another without limit, so a small image can hold names whose lengths sum
// to the square of its size. The check therefore never copies a string or walks one unit by unit:
// strings of the schema's own fields are compared with readSchema's by position and length, and
// strings are told apart by content through polynomial hashes of their code units, from prefix
// sums over the raw data, so that each costs O(1) and each comparison of two lines' order
// O(log n): O(n + m log n) in all for n bytes of raw data and m lines, and nothing is sorted.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "schema_image_checks.h"

#include "apiset/module_kind.h"
#include "apiset/resolver.h"
#include "apiset/schema.h"
#include "libapiset/section_lookup.h"
#include "libapiset/table_names.h"
#include "libapiset/win7_namespace_reader.h"

namespace {

using apiset::Reason;
using apiset::Redirection;
using apiset::Status;
using apiset::Text;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "schema image check: %s\n", what);
  std::abort();
}

bool fits(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
  return offset <= size && length <= size - offset;
}

// A string of the raw data: units code units from a byte offset of it.
struct Str {
  std::uint64_t at = 0;
  std::uint32_t units = 0;
};

// A string's content: equal strings always have equal keys, so a check that finds two keys
// differ is exact. Unequal strings almost never share one: for a base drawn at random per run,
// two different strings of n units collide with probability at most n / (2^61 - 1), below 2^-39
// for any raw data a fuzzer gives. A collision makes two different strings look equal, which
// could let a fault pass on one input in one run, or, by placing the first difference of two
// lines too late, raise a false alarm on their order; another run, with another base, tells.
struct Key {
  std::uint64_t hash = 0;
  std::uint32_t units = 0;
  bool operator==(const Key& other) const { return hash == other.hash && units == other.units; }
  bool operator!=(const Key& other) const { return !(*this == other); }
};

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    return static_cast<std::size_t>(key.hash ^ (std::uint64_t{key.units} * 0x9E3779B97F4A7C15u));
  }
};

constexpr std::uint64_t kModulus = (std::uint64_t{1} << 61) - 1;

std::uint64_t mulMod(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  const std::uint64_t sum =
      static_cast<std::uint64_t>(product >> 61) + static_cast<std::uint64_t>(product & kModulus);
  return sum >= kModulus ? sum - kModulus : sum;
}

// The raw data's code units as prefix hashes, one sequence per byte parity, since a string may
// begin at an odd offset: prefix_[p][j] hashes the j units from offset p.
class RawText {
 public:
  RawText() : base_(std::uniform_int_distribution<std::uint64_t>(256, kModulus - 1)(engine())) {}

  void reset(const std::uint8_t* raw, std::uint64_t size) {
    raw_ = raw;
    size_ = size;
    const std::size_t most = static_cast<std::size_t>(size / 2);
    if (power_.empty()) power_.push_back(1);
    while (power_.size() <= most) power_.push_back(mulMod(power_.back(), base_));
    for (std::uint64_t parity = 0; parity < 2; ++parity) {
      std::vector<std::uint64_t>& prefix = prefix_[parity];
      const std::size_t units = size > parity ? static_cast<std::size_t>((size - parity) / 2) : 0;
      prefix.resize(units + 1);
      prefix[0] = 0;
      for (std::size_t j = 0; j < units; ++j) {
        // Each unit counts as itself plus one, so that leading zero units still count.
        const std::uint64_t value = unit(Str{parity, 0}, static_cast<std::uint32_t>(j)) + 1;
        prefix[j + 1] = (mulMod(prefix[j], base_) + value) % kModulus;
      }
    }
  }

  // The raw string that a result's text gives; an empty text is the same wherever it lies.
  Str strOf(const Text& text, const char* outside) const {
    if (text.units == 0) return {};
    const auto at = reinterpret_cast<std::uintptr_t>(text.data);
    const auto raw = reinterpret_cast<std::uintptr_t>(raw_);
    if (at < raw || !fits(size_, at - raw, std::uint64_t{text.units} * 2)) fail(outside);
    return {at - raw, text.units};
  }

  std::uint16_t unit(const Str& s, std::uint32_t k) const {
    const std::uint8_t* p = raw_ + s.at + 2 * std::uint64_t{k};
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }

  // The hash of the first units of s.
  std::uint64_t hash(const Str& s, std::uint32_t units) const {
    const std::vector<std::uint64_t>& prefix = prefix_[s.at & 1];
    const std::size_t from = static_cast<std::size_t>(s.at / 2);
    return (prefix[from + units] + kModulus - mulMod(prefix[from], power_[units])) % kModulus;
  }

  Key key(const Str& s) const { return {hash(s, s.units), s.units}; }

  // Code-unit order, a prefix first: negative, 0 or positive.
  int compare(const Str& a, const Str& b) const {
    const std::uint32_t most = a.units < b.units ? a.units : b.units;
    std::uint32_t shared = 0;
    if (a.at == b.at) {
      shared = most;
    } else {
      // Names mostly differ within their first units; past those, a binary search on hashes.
      constexpr std::uint32_t kDirect = 8;
      while (shared < most && shared < kDirect && unit(a, shared) == unit(b, shared)) ++shared;
      if (shared == kDirect) {
        std::uint32_t high = most;
        while (shared < high) {
          const std::uint32_t middle = shared + (high - shared + 1) / 2;
          if (hash(a, middle) == hash(b, middle)) {
            shared = middle;
          } else {
            high = middle - 1;
          }
        }
      }
    }
    if (shared < most) return unit(a, shared) < unit(b, shared) ? -1 : 1;
    return a.units < b.units ? -1 : a.units > b.units ? 1 : 0;
  }

 private:
  static std::mt19937_64& engine() {
    static std::mt19937_64 engine{std::random_device{}()};
    return engine;
  }

  std::uint64_t base_;
  const std::uint8_t* raw_ = nullptr;
  std::uint64_t size_ = 0;
  std::vector<std::uint64_t> prefix_[2];
  std::vector<std::uint64_t> power_;  // base_^k, kept from call to call
};

// The namespace as this target reads it: the image, its section's raw data, and its hashes.
class Reading {
 public:
  Reading(const std::uint8_t* data, std::size_t size, RawText& text)
      : data_(data), size_(size), text_(text) {}

  const RawText& text() const { return text_; }
  std::uint64_t base() const { return base_; }
  std::uint32_t size() const { return rawSize_; }

  std::uint32_t u32(std::uint64_t position) const {
    if (!fits(size_, position, 4)) fail("a successful decoding read a field past the image");
    const std::uint8_t* p = data_ + position;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
  }

  // The section's raw data and its hashes; whether the layout of Windows 7 and 8 decodes it.
  bool findRawData() {
    const apiset::ImageBytes image(data_, size_);
    const apiset::Expected<std::uint32_t> header = apiset::findSection(image, ".apiset");
    if (!header) fail("success without the section");
    rawSize_ = u32(std::uint64_t{*header} + 16);
    base_ = u32(std::uint64_t{*header} + 20);
    if (!fits(size_, base_, rawSize_)) fail("success with raw data past the image");
    text_.reset(data_ + base_, rawSize_);
    // Only a namespace whose first field is 6 can be read in the layout of Windows 10 and 11.
    if (rawSize_ < 4 || u32(base_) != 6) return true;
    const apiset::Expected<apiset::ByteView> rawData = apiset::sectionRawData(image, *header);
    if (!rawData) return false;
    const apiset::Expected<apiset::Win7Namespace> ns = apiset::readWin7Namespace(image, *rawData);
    return ns && apiset::tableNames(image, *ns).ok();
  }

  // A string that a successful decoding must have found wholly within the raw data.
  Str field(std::uint32_t offset, std::uint32_t length) const {
    if (!fits(rawSize_, offset, length)) fail("a string lies outside the raw data");
    return {offset, length / 2};
  }
  // The string whose offset field lies at position, its length field behind it.
  Str fieldAt(std::uint64_t position) const { return field(u32(position), u32(position + 4)); }

  // Whether a result's text is that string of the raw data, in place.
  bool isAt(const Text& text, const Str& s) const {
    return text.data == data_ + base_ + s.at && text.units == s.units;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  RawText& text_;
  std::uint64_t base_ = 0;
  std::uint32_t rawSize_ = 0;
};

// The lines' names in place, in strictly ascending code-unit order, which also makes them
// distinct; their keys.
void checkOrder(const Reading& reading, const std::vector<Redirection>& table,
                std::vector<Key>& names, std::vector<Key>& hosts) {
  const RawText& text = reading.text();
  Str before;
  for (std::size_t k = 0; k < table.size(); ++k) {
    const Str name = text.strOf(table[k].name, "a line's name lies outside the raw data");
    if (k > 0) {
      const int order = text.compare(before, name);
      if (order == 0) fail("two lines have one name");
      if (order > 0) fail("the lines are not in code-unit order");
    }
    before = name;
    names.push_back(text.key(name));
    hosts.push_back(text.key(text.strOf(table[k].host, "a line's host lies outside the raw data")));
  }
}

// The layout of Windows 10 and 11: every API set's name with value entry 0's host, or an empty
// one without values; of equal names the first.
void checkWin10Table(const Reading& r, const std::vector<Redirection>& table) {
  if (r.size() < 28) fail("success with a raw data shorter than the header");
  if (r.u32(r.base()) != 6) fail("success in the layout of Windows 10 with another version");
  const std::uint64_t count = r.u32(r.base() + 12);
  const std::uint64_t entries = r.u32(r.base() + 16);
  if (entries + 24 * count > r.size()) fail("success with an entry table past the raw data");
  std::unordered_map<Key, Key, KeyHash> expected;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t entry = r.base() + entries + 24 * i;
    const Str name = r.fieldAt(entry + 4);
    const std::uint64_t values = r.u32(entry + 16);
    const std::uint64_t valueCount = r.u32(entry + 20);
    if (values + 20 * valueCount > r.size()) fail("success with a value array past the raw data");
    const Str host = valueCount > 0 ? r.fieldAt(r.base() + values + 12) : Str{};
    expected.try_emplace(r.text().key(name), r.text().key(host));
  }
  std::vector<Key> names;
  std::vector<Key> hosts;
  checkOrder(r, table, names, hosts);
  // The lines are distinct, so as many as the distinct names, each one of them, are all of them.
  if (names.size() != expected.size()) fail("the table and the namespace differ in their names");
  for (std::size_t k = 0; k < names.size(); ++k) {
    const auto found = expected.find(names[k]);
    if (found == expected.end()) fail("the table holds a name that no API set has");
    if (found->second != hosts[k]) fail("an API set lost the host of its first entry");
  }
}

// Whether the two-value array at image position values gives importer-specific hosts: value
// entry 0 names no importer, value entry 1 lies within the raw data and names one, and both of
// its strings lie within the raw data.
bool importerSpecific(const Reading& r, std::uint64_t values) {
  if (r.u32(values + 8) != 0) return false;
  const std::uint64_t offset = values - r.base();
  if (offset > r.size() || r.size() - offset < 36) return false;
  const std::uint32_t importerLength = r.u32(values + 24);
  return importerLength > 0 && fits(r.size(), r.u32(values + 20), importerLength) &&
         fits(r.size(), r.u32(values + 28), r.u32(values + 32));
}

void checkWin7Table(const Reading& r, const std::vector<Redirection>& table) {
  const std::uint32_t count = r.u32(r.base() + 4);
  const auto entry = [&](std::uint64_t i) { return r.base() + 8 + 12 * i; };
  const auto values = [&](std::uint64_t i) {
    const std::uint32_t offset = r.u32(entry(i) + 8);
    if (!fits(r.size(), offset, 20)) fail("a value array lies outside the raw data");
    return r.base() + offset;
  };
  const auto host = [&](std::uint64_t i) { return r.text().key(r.fieldAt(values(i) + 12)); };

  std::vector<Key> names;
  std::vector<Key> hosts;
  checkOrder(r, table, names, hosts);
  std::unordered_map<Key, std::size_t, KeyHash> lineOf;
  std::unordered_map<Key, std::size_t, KeyHash> linesHosted;  // how many lines have each host
  for (std::size_t k = 0; k < names.size(); ++k) {
    lineOf.emplace(names[k], k);
    ++linesHosted[hosts[k]];
  }
  std::vector<std::size_t> lineOfEntry;
  std::unordered_map<std::uint32_t, std::size_t> firstLineAt;  // by name offset
  std::vector<std::size_t> occurrences(names.size(), 0);
  std::unordered_set<Key, KeyHash> singleHosts;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint32_t nameOffset = r.u32(entry(i));
    const auto found = lineOf.find(r.text().key(r.fieldAt(entry(i))));
    // Every API set has a host.
    if (found == lineOf.end()) fail("an API set of the namespace is missing from the table");
    const std::uint32_t valueCount = r.u32(values(i));
    if (valueCount != 1 && valueCount != 2) fail("success with a value count not 1 or 2");
    const bool ownHost = valueCount == 1 || importerSpecific(r, values(i));
    if (ownHost && linesHosted.count(host(i)) != 0) singleHosts.insert(host(i));
    lineOfEntry.push_back(found->second);
    firstLineAt.try_emplace(nameOffset, found->second);
    ++occurrences[found->second];
  }

  // Nothing else is in the table, and no host is made up.
  for (const std::size_t n : occurrences) {
    if (n == 0) fail("the table holds a name that no API set has");
  }
  std::size_t hostedBySingles = 0;
  for (const Key& h : singleHosts) hostedBySingles += linesHosted[h];
  if (hostedBySingles != names.size()) fail("a host that no API set of its own names");
  // A name that occurs once takes its own host, or that of the API set it refers to.
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t line = lineOfEntry[i];
    if (occurrences[line] != 1) continue;
    if (r.u32(values(i)) == 1 || importerSpecific(r, values(i))) {
      if (hosts[line] != host(i)) fail("an API set lost its own host");
    } else {
      const auto target = firstLineAt.find(r.u32(values(i) + 4));
      if (target == firstLineAt.end()) fail("success with a reference to no name");
      if (hosts[line] != hosts[target->second]) {
        fail("an alias differs from the API set it refers to");
      }
    }
  }
}

// readSchema on a namespace of Windows 7 and 8 that decoded: every entry's own fields in place,
// an alias's value giving the name of the first entry at the offset it refers to.
void checkWin7Schema(const Reading& r, const apiset::Schema& schema) {
  if (schema.layout != apiset::Layout::kWindows7) fail("readSchema gives another layout");
  if (schema.version != r.u32(r.base())) fail("readSchema gives another version");
  const std::uint32_t count = r.u32(r.base() + 4);
  if (schema.entries.size() != count) fail("readSchema gives another number of entries");
  std::unordered_map<std::uint32_t, Str> firstNameAt;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = r.base() + 8 + 12 * std::uint64_t{i};
    firstNameAt.try_emplace(r.u32(entry), r.fieldAt(entry));
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = r.base() + 8 + 12 * std::uint64_t{i};
    const apiset::Entry& read = schema.entries[i];
    const std::uint64_t values = r.base() + r.u32(entry + 8);
    const bool twoValues = r.u32(values) == 2;
    const bool byImporter = twoValues && importerSpecific(r, values);
    const bool alias = twoValues && !byImporter;
    if (!r.isAt(read.name, r.fieldAt(entry))) fail("readSchema gives an entry another name");
    if (read.flags != 0) fail("readSchema gives flags in the layout of Windows 7");
    if (read.alias != alias) fail("readSchema mistakes whether an entry is an alias");
    if (read.values.size() != (byImporter ? 2 : 1) || !read.values[0].importer.empty()) {
      fail("readSchema gives an entry of Windows 7 other values than it has");
    }
    if (byImporter && (!r.isAt(read.values[1].importer, r.fieldAt(values + 20)) ||
                       !r.isAt(read.values[1].host, r.fieldAt(values + 28)))) {
      fail("readSchema gives an importer-specific host other than the one stored");
    }
    Str host;
    if (alias) {
      const auto target = firstNameAt.find(r.u32(values + 4));
      if (target == firstNameAt.end()) fail("success with a reference to no name");
      host = target->second;
    } else {
      host = r.fieldAt(values + 12);
    }
    if (!r.isAt(read.values[0].host, host)) fail("readSchema gives an entry another host");
  }
}

// What readSchema must give in the layout of Windows 10 and 11 once readTable succeeded: the
// first importer or host of a value entry outside the raw data, in table order, or success.
Status win10SchemaStatus(const Reading& r) {
  const std::uint32_t count = r.u32(r.base() + 12);
  const std::uint64_t entries = r.base() + r.u32(r.base() + 16);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t array = r.base() + r.u32(entries + 24 * i + 16);
    const std::uint32_t valueCount = r.u32(entries + 24 * i + 20);
    for (std::uint64_t j = 0; j < valueCount; ++j) {
      const std::uint64_t value = array + 20 * j;
      if (!fits(r.size(), r.u32(value + 4), r.u32(value + 8))) {
        return Status::failure(Reason::kImporterOutOfRange, value + 4);
      }
      if (!fits(r.size(), r.u32(value + 12), r.u32(value + 16))) {
        return Status::failure(Reason::kHostOutOfRange, value + 12);
      }
    }
  }
  return {};
}

void checkWin10Schema(const Reading& r, const apiset::Schema& schema) {
  if (schema.layout != apiset::Layout::kWindows10) fail("readSchema gives another layout");
  if (schema.version != 6) fail("readSchema gives another version");
  const std::uint32_t count = r.u32(r.base() + 12);
  const std::uint64_t entries = r.base() + r.u32(r.base() + 16);
  if (schema.entries.size() != count) fail("readSchema gives another number of entries");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = entries + 24 * std::uint64_t{i};
    const apiset::Entry& read = schema.entries[i];
    if (!r.isAt(read.name, r.fieldAt(entry + 4))) fail("readSchema gives an entry another name");
    if (read.flags != r.u32(entry)) fail("readSchema gives an entry other flags");
    if (read.alias) fail("readSchema gives an alias in the layout of Windows 10");
    const std::uint64_t array = r.base() + r.u32(entry + 16);
    if (read.values.size() != r.u32(entry + 20)) fail("readSchema gives other value entries");
    for (std::size_t j = 0; j < read.values.size(); ++j) {
      const std::uint64_t value = array + 20 * std::uint64_t{j};
      if (!r.isAt(read.values[j].importer, r.fieldAt(value + 4))) {
        fail("readSchema gives a value entry another importer");
      }
      if (!r.isAt(read.values[j].host, r.fieldAt(value + 12))) {
        fail("readSchema gives a value entry another host");
      }
    }
  }
}

// The value entries that readSchema gives: entries may share one value array, so their number
// is up to quadratic in the input, as is readSchema's result. Only sums linear in the input are
// checked, so that a soak at large sizes measures the decoder and not the size of that result.
std::uint64_t win10ValueCount(const Reading& r) {
  const std::uint32_t count = r.u32(r.base() + 12);
  const std::uint64_t entries = r.base() + r.u32(r.base() + 16);
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) total += r.u32(entries + 24 * i + 20);
  return total;
}

// The Resolver of a module whose schema decoded: made, unless its hash table (of the layout of
// Windows 10 and 11) lies outside, and then every entry's name, with and without an importer it
// names, resolves to a host within the input or gives a reason.
void checkResolver(const std::uint8_t* data, std::size_t size, const apiset::Schema& schema) {
  const auto resolver = apiset::Resolver::make(data, size);
  if (!resolver) {
    const Reason why = resolver.status().reason;
    if (schema.layout == apiset::Layout::kWindows7 ||
        (why != Reason::kHashTableOutOfRange && why != Reason::kHashedNameOutOfRange)) {
      fail("Resolver fails where readSchema succeeds");
    }
    return;
  }
  const auto within = [&](const apiset::Text& text) {
    return text.data >= data &&
           fits(size, static_cast<std::size_t>(text.data - data), std::uint64_t{text.units} * 2);
  };
  for (std::size_t i = 0; i < schema.entries.size() && i < 256; ++i) {
    const apiset::Entry& entry = schema.entries[i];
    std::u16string name = entry.name.str();
    if (schema.layout == apiset::Layout::kWindows7) name = u"api-" + name;
    for (const apiset::Value& value : entry.values) {
      const apiset::Resolution r = resolver->resolve(name, value.importer.str());
      if (r ? !within(r.host) || r.host.empty() : r.why == apiset::Unresolved::kNone) {
        fail("a resolution gives a host outside the input, or none without a reason");
      }
    }
  }
}

bool sameStatus(const Status& a, const Status& b) {
  return a.reason == b.reason && a.offset == b.offset;
}

bool sameText(const Text& a, const Text& b) { return a.data == b.data && a.units == b.units; }

// readCompactTable gives readTable's status, and on success its lines, each string where it lies.
void checkCompactTable(const std::uint8_t* data, std::size_t size,
                       const apiset::Expected<std::vector<Redirection>>& table) {
  const auto compact = apiset::readCompactTable(data, size);
  if (!sameStatus(compact.status(), table.status())) {
    fail("readCompactTable and readTable fail differently");
  }
  if (!table) return;
  if (compact->size() != table->size()) fail("readCompactTable gives another number of lines");
  std::size_t k = 0;
  for (const Redirection& line : *compact) {
    const Redirection& other = (*table)[k++];
    if (!sameText(line.name, other.name) || !sameText(line.host, other.host)) {
      fail("readCompactTable gives another line than readTable");
    }
  }
}

// moduleKind reads within the bytes, and past the signatures, which decoding does not test, says
// "no .apiset section" exactly where decoding misses the section; its words are those of a kind.
void checkModuleKind(const std::uint8_t* data, std::size_t size, const Status& status) {
  const apiset::ModuleKindFound found = apiset::moduleKind(data, size);
  const bool missed = status.reason == Reason::kSectionMissing;
  if (found.kind == apiset::ModuleKind::kNoApisetSection && !missed) {
    fail("moduleKind finds no .apiset section where decoding finds one");
  }
  if (found.kind == apiset::ModuleKind::kWindowsModule && missed) {
    fail("moduleKind finds an .apiset section that decoding misses");
  }
  if (apiset::moduleKindText(found).empty() != (found.kind == apiset::ModuleKind::kWindowsModule)) {
    fail("moduleKindText has no words for a kind, or words for a Windows module");
  }
}

}  // namespace

CheckedImage checkSchemaImage(const std::uint8_t* data, std::size_t size) {
  static RawText text;
  auto table = apiset::readTable(data, size);
  checkCompactTable(data, size, table);
  checkModuleKind(data, size, table.status());
  if (!table) {
    const auto schema = apiset::readSchema(data, size);
    if (!sameStatus(schema.status(), table.status())) {
      fail("readSchema and readTable fail differently");
    }
    return {std::move(table), schema.status()};
  }
  Reading reading(data, size, text);
  if (reading.findRawData()) {
    checkWin7Table(reading, *table);
    const auto schema = apiset::readSchema(data, size);
    if (!schema) fail("readSchema fails where readTable succeeds");
    checkWin7Schema(reading, *schema);
    checkResolver(data, size, *schema);
    return {std::move(table), schema.status()};
  }
  checkWin10Table(reading, *table);
  if (win10ValueCount(reading) > size) return {std::move(table), std::nullopt};
  const auto schema = apiset::readSchema(data, size);
  if (!sameStatus(schema.status(), win10SchemaStatus(reading))) {
    fail("readSchema fails otherwise than its value entries justify");
  }
  if (schema) {
    checkWin10Schema(reading, *schema);
    checkResolver(data, size, *schema);
  }
  return {std::move(table), schema.status()};
}
