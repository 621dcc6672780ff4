// apiset::Resolver's answers, not only its safety. Whatever the module, an answer is the same
// when asked again and when asked of a second Resolver of the same bytes; it does not change with
// the ASCII case of the name or of the importer, nor with a directory (written with \ or /) before
// an importer; a name of the layout of Windows 10 and 11 gives the same answer whatever follows its
// last hyphen (its last version number: -l1-1-0 and -l1-1-7), and one of the layout of Windows 7
// and 8 the same with a final ".dll" as without; a host lies within the module's bytes, is never
// empty, and is a host that readSchema gives some value of the module. In the layout of Windows 7
// and 8 every answer is also the one that the README's reading of it gives from readSchema's
// entries and readTable's lines, and in that of Windows 10 and 11, where the module's hash table
// is in ascending order of hashes, one that the README's rules give from the namespace's fields
// for an entry of the key's hash (the only one, where hashes differ). The names asked are the
// input's own and those of the module's first entries, each with every importer that its values
// name. A failed check aborts.
//
// The input: a byte q, then q bytes of a name and an importer, one byte per code unit, apart at
// the first 0 byte; then a byte that picks the variants (bits 0-1: the last version number put in,
// bits 2-3: the directory, bits 4-7: which ASCII letters change case); the rest is the module.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "apiset/little_endian.h"
#include "apiset/resolver.h"
#include "apiset/schema.h"
#include "libapiset/section_lookup.h"

namespace {

using apiset::Resolution;
using apiset::Resolver;
using apiset::Unresolved;

[[noreturn]] void fail(const char* what, std::u16string_view name, std::u16string_view importer) {
  std::string shown;
  for (const std::u16string_view text : {name, importer}) {
    shown += shown.empty() ? "name \"" : "\", importer \"";
    for (const char16_t unit : text.substr(0, 96)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, unit >= 0x20 && unit < 0x7F ? "%c" : "\\u%04x",
                    static_cast<unsigned>(unit));
      shown += escaped;
    }
  }
  std::fprintf(stderr, "resolver_fuzzer: %s (%s\")\n", what, shown.c_str());
  std::abort();
}

bool same(const Resolution& a, const Resolution& b) {
  return a.why == b.why && a.host.data == b.host.data && a.host.units == b.host.units;
}

// Toggles the case of the ASCII letters of text at which mask's bits, taken in turn, are set.
std::u16string recased(std::u16string_view text, std::uint32_t mask) {
  std::u16string changed(text);
  for (std::size_t k = 0; k < changed.size(); ++k) {
    char16_t& unit = changed[k];
    const bool letter = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
    if (letter && (mask >> (k % 4) & 1) != 0) unit ^= 0x20;
  }
  return changed;
}

bool endsWithDll(std::u16string_view name) {
  if (name.size() < 4) return false;
  std::u16string tail(name.substr(name.size() - 4));
  for (char16_t& unit : tail) {
    if (unit >= u'A' && unit <= u'Z') unit ^= 0x20;
  }
  return tail == u".dll";
}

// A string of the raw data: where it lies in the module once found, its offset, its units.
struct Text16 {
  const std::uint8_t* data = nullptr;
  std::uint64_t offset = 0;
  std::uint32_t units = 0;
};

char16_t fold(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit ^ 0x20 : unit; }

// A name and an importer end at their first NUL, as the C strings that the loader takes.
std::u16string_view untilNul(std::u16string_view text) {
  return text.substr(0, std::min(text.find(u'\0'), text.size()));
}

std::u16string folded(std::u16string_view text) {
  std::u16string units(text);
  for (char16_t& unit : units) unit = fold(unit);
  return units;
}

// The layout of Windows 7 and 8 as the README reads it: "api-" and a final ".dll" off, the rest
// compared whole and folded with the stored names, the first in table order counting; an
// importer-specific API set gives value 1's host to the importer that value 1 names, and any other
// answer is the host that the table gives the name; an empty host is none.
class Win7Reading {
 public:
  Win7Reading(const apiset::Schema& schema, const std::vector<apiset::Redirection>& table)
      : schema_(schema) {
    for (std::size_t i = 0; i < schema.entries.size(); ++i) {
      first_.emplace(folded(schema.entries[i].name.str()), i);
    }
    for (const apiset::Redirection& line : table)
      tableHost_.emplace(line.name.str(), line.host.str());
  }

  std::pair<Unresolved, std::u16string> resolve(std::u16string_view name,
                                                std::u16string_view importer) const {
    name = untilNul(name);
    importer = untilNul(importer);
    if (name.size() < 4 || folded(name.substr(0, 4)) != u"api-")
      return {Unresolved::kNotApiSetName, {}};
    std::u16string_view key = name.substr(4);
    if (key.size() >= 4 && folded(key.substr(key.size() - 4)) == u".dll") key.remove_suffix(4);
    const auto found = first_.find(folded(key));
    if (found == first_.end()) return {Unresolved::kNoSuchApiSet, {}};
    const apiset::Entry& entry = schema_.entries[found->second];
    std::u16string host = tableHost_.at(entry.name.str());
    if (!importer.empty() && entry.values.size() == 2 && !entry.values[1].importer.empty()) {
      const std::size_t separator = importer.find_last_of(u"\\/");
      const std::u16string_view file =
          separator == std::u16string_view::npos ? importer : importer.substr(separator + 1);
      if (folded(file) == folded(entry.values[1].importer.str())) host = entry.values[1].host.str();
    }
    if (host.empty()) return {Unresolved::kNoHost, {}};
    return {Unresolved::kNone, host};
  }

 private:
  const apiset::Schema& schema_;
  std::unordered_map<std::u16string, std::size_t> first_;  // by folded name
  std::unordered_map<std::u16string, std::u16string> tableHost_;
};

// The layout of Windows 10 and 11 as the README's rules read it, from the namespace's own fields,
// for a hash table in ascending order; none for any other.
class Win10Reading {
 public:
  static std::optional<Win10Reading> of(const std::uint8_t* module, std::size_t size) {
    const apiset::ImageBytes image(module, size);
    const apiset::Expected<std::uint32_t> header = apiset::findSection(image, ".apiset");
    if (!header) return std::nullopt;
    const apiset::Expected<apiset::ByteView> raw = apiset::sectionRawData(image, *header);
    if (!raw) return std::nullopt;
    Win10Reading r(module, raw->position(), raw->size());
    std::uint32_t hashes = 0;
    if (!r.u32(20, r.hashTable_) || !r.u32(24, r.factor_) || !r.u32(12, r.count_) ||
        !r.u32(16, r.entries_) || !r.u32(r.hashTable_, hashes)) {
      return std::nullopt;
    }
    for (std::uint32_t k = 0; k < r.count_; ++k) {
      std::uint32_t hash = 0;
      if (!r.u32(r.hashTable_ + 8 * std::uint64_t{k}, hash) || (k > 0 && hash < hashes)) {
        return std::nullopt;
      }
      hashes = hash;
    }
    return r;
  }

  // The answers that the rules allow: one for each hash entry of the key's hash, any of which a
  // binary search of an ascending table may find, or none found.
  std::vector<std::pair<Unresolved, Text16>> resolve(std::u16string_view name,
                                                     std::u16string_view importer) const {
    name = untilNul(name);
    importer = untilNul(importer);
    if (name.find_first_of(u"\\/") != std::u16string_view::npos || name.size() < 4 ||
        (folded(name.substr(0, 4)) != u"api-" && folded(name.substr(0, 4)) != u"ext-")) {
      return {{Unresolved::kNotApiSetName, {}}};
    }
    const std::u16string_view key = name.substr(0, name.rfind(u'-'));
    std::uint32_t hash = 0;
    for (const char16_t unit : key) hash = hash * factor_ + fold(unit);
    std::vector<std::pair<Unresolved, Text16>> answers;
    for (std::uint32_t k = 0; k < count_; ++k) {
      std::uint32_t at = 0;
      std::uint32_t index = 0;
      if (!u32(hashTable_ + 8 * std::uint64_t{k}, at) || at != hash) continue;
      if (!u32(hashTable_ + 8 * std::uint64_t{k} + 4, index)) std::abort();
      answers.push_back(entryAnswer(index, key, importer));
    }
    if (answers.empty()) answers.push_back({Unresolved::kNoSuchApiSet, {}});
    return answers;
  }

 private:
  // Rules 3 to 7 for the entry that hash entry names: a field outside the raw data, as the rules
  // reach it, fails the lookup.
  std::pair<Unresolved, Text16> entryAnswer(std::uint32_t index, std::u16string_view key,
                                            std::u16string_view importer) const {
    const std::pair<Unresolved, Text16> outside{Unresolved::kOutOfRange, {}};
    const std::uint64_t entry = entries_ + 24 * std::uint64_t{index};
    std::uint32_t nameOffset = 0;
    std::uint32_t hashedLength = 0;
    std::uint32_t values = 0;
    std::uint32_t valueCount = 0;
    if (index >= count_ || !u32(entry + 4, nameOffset) || !u32(entry + 12, hashedLength) ||
        !u32(entry + 16, values) || !u32(entry + 20, valueCount)) {
      return outside;
    }
    if (hashedLength % 2 != 0 || hashedLength / 2 != key.size()) {
      return {Unresolved::kNoSuchApiSet, {}};
    }
    if (!within(nameOffset, hashedLength)) return outside;
    for (std::size_t k = 0; k < key.size(); ++k) {
      if (fold(unit(nameOffset + 2 * std::uint64_t{k})) != fold(key[k])) {
        return {Unresolved::kNoSuchApiSet, {}};
      }
    }
    std::optional<Text16> host;
    if (!importer.empty()) {
      const std::size_t separator = importer.find_last_of(u"\\/");
      const std::u16string file = folded(
          separator == std::u16string_view::npos ? importer : importer.substr(separator + 1));
      for (std::uint32_t j = 1; j < valueCount && !host; ++j) {
        const std::optional<Text16> named = string(values + 20 * std::uint64_t{j} + 4);
        if (!named) return outside;
        bool same = file.size() == named->units;
        for (std::uint32_t k = 0; k < named->units && same; ++k) {
          same = fold(unit(named->offset + 2 * std::uint64_t{k})) == file[k];
        }
        if (same) {
          host = string(values + 20 * std::uint64_t{j} + 12);
          if (!host) return outside;
        }
      }
    }
    if (!host) {
      if (valueCount == 0) return {Unresolved::kNoHost, {}};
      host = string(values + 12);
      if (!host) return outside;
    }
    if (host->units == 0) return {Unresolved::kNoHost, {}};
    host->data = module_ + base_ + host->offset;
    return {Unresolved::kNone, *host};
  }

  Win10Reading(const std::uint8_t* module, std::uint64_t base, std::uint64_t size)
      : module_(module), base_(base), size_(size) {}

  bool within(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  // A field of the raw data; false past its end.
  bool u32(std::uint64_t offset, std::uint32_t& value) const {
    if (!within(offset, 4)) return false;
    value = apiset::loadU32(module_ + base_ + offset);
    return true;
  }
  // A unit of a string that was found within the raw data.
  char16_t unit(std::uint64_t offset) const {
    return static_cast<char16_t>(apiset::loadU16(module_ + base_ + offset));
  }
  // The string whose offset field lies at offset, its length behind it; none when the fields or
  // the string lie outside the raw data.
  std::optional<Text16> string(std::uint64_t offset) const {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    if (!u32(offset, at) || !u32(offset + 4, length) || !within(at, length)) return std::nullopt;
    return Text16{nullptr, at, length / 2};
  }

  const std::uint8_t* module_;
  std::uint64_t base_;
  std::uint64_t size_;
  std::uint32_t hashTable_ = 0;
  std::uint32_t factor_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t entries_ = 0;
};

struct Check {
  const std::uint8_t* module;
  std::size_t size;
  apiset::Layout layout;
  const Resolver& resolver;
  const Resolver& again;
  const std::set<std::pair<const void*, std::uint32_t>>* hosts;  // null: not gathered
  const Win7Reading* win7;                                       // null: not read
  const Win10Reading* win10;                                     // null: not read
  std::uint8_t variants;

  void answers(std::u16string_view name, std::u16string_view importer) const {
    const Resolution first = resolver.resolve(name, importer);
    if (!same(resolver.resolve(name, importer), first))
      fail("another answer the second time", name, importer);
    if (!same(again.resolve(name, importer), first))
      fail("another Resolver answers otherwise", name, importer);
    if (first) {
      const auto at = reinterpret_cast<std::uintptr_t>(first.host.data);
      const auto begin = reinterpret_cast<std::uintptr_t>(module);
      if (first.host.empty()) fail("an empty host", name, importer);
      if (at < begin || at - begin > size ||
          std::uint64_t{first.host.units} * 2 > size - (at - begin)) {
        fail("a host outside the module", name, importer);
      }
      if (hosts != nullptr && hosts->count({first.host.data, first.host.units}) == 0) {
        fail("a host that no value of the schema has", name, importer);
      }
    } else if (first.why == Unresolved::kNone) {
      fail("neither a host nor a reason", name, importer);
    }
    if (win7 != nullptr) {
      const auto [why, host] = win7->resolve(name, importer);
      if (why != first.why || (first && first.host.str() != host)) {
        fail("the answer differs from the reading of the layout of Windows 7 and 8", name,
             importer);
      }
    }
    if (win10 != nullptr) {
      bool allowed = false;
      for (const auto& [why, host] : win10->resolve(name, importer)) {
        allowed |= why == first.why &&
                   (!first || (static_cast<const void*>(host.data) == first.host.data &&
                               host.units == first.host.units));
      }
      if (!allowed) {
        fail("the answer differs from the rules of the layout of Windows 10 and 11", name,
             importer);
      }
    }

    const std::uint32_t mask = variants >> 4;
    for (const std::uint32_t m : {mask, 15u}) {
      if (!same(resolver.resolve(recased(name, m), importer), first)) {
        fail("the name's case changes the answer", name, importer);
      }
      if (!same(resolver.resolve(name, recased(importer, m)), first)) {
        fail("the importer's case changes the answer", name, importer);
      }
    }
    // An importer that ends at once is none, and a directory would make it one.
    if (!untilNul(importer).empty()) {
      static const char16_t* const kDirectories[] = {u"dir\\", u"dir/", u"C:\\Windows\\System32\\",
                                                     u"a/b\\"};
      const std::u16string inDirectory = kDirectories[variants >> 2 & 3] + std::u16string(importer);
      if (!same(resolver.resolve(name, inDirectory), first)) {
        fail("a directory before the importer changes the answer", name, importer);
      }
    }
    if (layout == apiset::Layout::kWindows10) {
      // A name that rule 1 refuses for a separator after its last hyphen would lose it here.
      const std::size_t hyphen = name.rfind(u'-');
      if (hyphen == std::u16string_view::npos || first.why == Unresolved::kNotApiSetName) return;
      static const char16_t* const kVersions[] = {u"0", u"7", u"65535.dll", u""};
      const std::u16string other =
          std::u16string(name.substr(0, hyphen + 1)) + kVersions[variants & 3];
      if (!same(resolver.resolve(other, importer), first)) {
        fail("another last version number changes the answer", name, importer);
      }
    } else if (!endsWithDll(name)) {
      const std::u16string withDll =
          std::u16string(name) + ((variants & 1) != 0 ? u".DLL" : u".dll");
      if (!same(resolver.resolve(withDll, importer), first)) {
        fail("a final .dll changes the answer", name, importer);
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t queryBytes = data[0];
  if (size < 2 + queryBytes) return 0;
  std::u16string name(data + 1, data + 1 + queryBytes);
  std::u16string importer;
  if (const std::size_t end = name.find(u'\0'); end != std::u16string::npos) {
    importer = name.substr(end + 1);
    name.resize(end);
  }
  const std::uint8_t variants = data[1 + queryBytes];
  const std::uint8_t* const module = data + 2 + queryBytes;
  const std::size_t moduleSize = size - 2 - queryBytes;

  const auto resolver = Resolver::make(module, moduleSize);
  if (!resolver) return 0;
  const auto again = Resolver::make(module, moduleSize);
  if (!again) std::abort();
  const auto schema = apiset::readSchema(module, moduleSize);

  // Every host of the schema's values, when they are few enough to gather.
  std::set<std::pair<const void*, std::uint32_t>> hosts;
  std::size_t valueCount = 0;
  if (schema) {
    for (const apiset::Entry& entry : schema->entries) valueCount += entry.values.size();
  }
  const bool gathered = schema && valueCount <= 4096;
  if (gathered) {
    for (const apiset::Entry& entry : schema->entries) {
      for (const apiset::Value& value : entry.values)
        hosts.emplace(value.host.data, value.host.units);
    }
  }
  // Without a schema, the layout is the one whose Resolver refuses a name for its separator.
  const apiset::Layout layout =
      schema ? schema->layout
             : (resolver->resolve(u"api-\\").why == Unresolved::kNotApiSetName
                    ? apiset::Layout::kWindows10
                    : apiset::Layout::kWindows7);
  const auto table = apiset::readTable(module, moduleSize);
  std::optional<Win7Reading> win7;
  if (schema && table && layout == apiset::Layout::kWindows7) win7.emplace(*schema, *table);
  std::optional<Win10Reading> win10;
  if (layout == apiset::Layout::kWindows10) win10 = Win10Reading::of(module, moduleSize);
  const Check check{module,
                    moduleSize,
                    layout,
                    *resolver,
                    *again,
                    gathered ? &hosts : nullptr,
                    win7 ? &*win7 : nullptr,
                    win10 ? &*win10 : nullptr,
                    variants};
  check.answers(name, importer);
  if (!schema) return 0;
  for (std::size_t i = 0; i < schema->entries.size() && i < 64; ++i) {
    const apiset::Entry& entry = schema->entries[i];
    std::u16string stored = entry.name.str();
    if (layout == apiset::Layout::kWindows7) stored = u"api-" + stored;
    check.answers(stored, u"");
    for (const apiset::Value& value : entry.values) check.answers(stored, value.importer.str());
  }
  return 0;
}
