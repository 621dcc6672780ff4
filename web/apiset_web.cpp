// The page's way into the library: a C interface over WebAssembly memory. A document owns a
// module's bytes and the table decoded from them; the page reads the table's words and the
// strings' code units straight out of memory, so only the rows on screen ever become JavaScript
// strings, whatever the size of the module.

#include <emscripten/emscripten.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "apiset/resolver.h"
#include "apiset/schema.h"

namespace {

// Words per row: name offset and units, default host offset and units, first importer-specific
// value and their count. Offsets count from the start of the module's bytes.
constexpr std::size_t kRowWords = 6;
// Words per importer-specific value: importer offset and units, host offset and units.
constexpr std::size_t kValueWords = 4;

struct Document {
  // Left uninitialised: the page fills it at once, and zeroing a module of 100 MB costs.
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  std::uint32_t layout = 0;  // 7 or 10
  std::uint32_t version = 0;
  std::uint32_t entries = 0;
  std::vector<std::uint32_t> rows;
  std::vector<std::uint32_t> values;
  std::vector<std::uint32_t> matches;
  // Made at the first question, so that opening a module does not pay for it.
  std::unique_ptr<apiset::Expected<apiset::Resolver>> resolver;
};

// The host of the last resolution: offset and units.
std::uint32_t resolvedHost[2] = {0, 0};
// A comparison's lines: kind (0 added, 1 removed, 2 re-hosted), old row, new row.
std::vector<std::uint32_t> comparison;
apiset::Status lastStatus;

char16_t foldAscii(char16_t unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

// The table's order: code units as unsigned numbers, a prefix first.
int compareText(const apiset::Text& a, const apiset::Text& b) {
  const std::uint32_t common = a.units < b.units ? a.units : b.units;
  for (std::uint32_t k = 0; k < common; ++k) {
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  }
  return a.units == b.units ? 0 : (a.units < b.units ? -1 : 1);
}

bool sameFolded(const apiset::Text& a, const apiset::Text& b) {
  if (a.units != b.units) return false;
  for (std::uint32_t k = 0; k < a.units; ++k) {
    if (foldAscii(a[k]) != foldAscii(b[k])) return false;
  }
  return true;
}

// Whether the folded query occurs in text.
bool containsFolded(const apiset::Text& text, const std::vector<char16_t>& query) {
  if (query.size() > text.units) return false;
  const std::size_t last = text.units - query.size();
  for (std::size_t start = 0; start <= last; ++start) {
    std::size_t k = 0;
    while (k < query.size() && foldAscii(text[static_cast<std::uint32_t>(start + k)]) == query[k]) {
      ++k;
    }
    if (k == query.size()) return true;
  }
  return false;
}

apiset::Text textAt(const Document& doc, std::uint32_t offset, std::uint32_t units) {
  return {doc.bytes.get() + offset, units};
}

std::uint32_t offsetOf(const Document& doc, const apiset::Text& text) {
  return static_cast<std::uint32_t>(text.data - doc.bytes.get());
}

apiset::Text rowName(const Document& doc, std::size_t row) {
  return textAt(doc, doc.rows[row * kRowWords], doc.rows[row * kRowWords + 1]);
}

apiset::Text rowHost(const Document& doc, std::size_t row) {
  return textAt(doc, doc.rows[row * kRowWords + 2], doc.rows[row * kRowWords + 3]);
}

// Rows by the place of their name (offset and units, never both 0 for two rows): open addressing
// in one array, as a node per row of a standard map costs most of the page's decoding.
class PlaceIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  explicit PlaceIndex(std::size_t count) {
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    keys_.assign(slots, 0);
    rows_.assign(slots, kNone);
  }

  void add(std::uint64_t key, std::uint32_t row) {
    std::size_t at = slot(key);
    while (rows_[at] != kNone) {
      if (keys_[at] == key) return;  // the first row of a place stays
      at = (at + 1) & (keys_.size() - 1);
    }
    keys_[at] = key;
    rows_[at] = row;
  }

  std::uint32_t find(std::uint64_t key) const {
    for (std::size_t at = slot(key); rows_[at] != kNone; at = (at + 1) & (keys_.size() - 1)) {
      if (keys_[at] == key) return rows_[at];
    }
    return kNone;
  }

 private:
  std::size_t slot(std::uint64_t key) const {
    // Fibonacci hashing spreads the offsets, which are mostly multiples of small strides.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (keys_.size() - 1);
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> rows_;
};

bool hostGiven(const apiset::Entry& entry) {
  return !entry.values.empty() && !entry.values[0].host.empty();
}

// The table's rows, and the importer-specific values of the entry that gives each row its host:
// the first entry of the name that has a host, else its first entry, as the table chooses.
bool decode(Document& doc) {
  const auto table = apiset::readCompactTable(doc.bytes.get(), doc.size);
  const auto schema = apiset::readSchema(doc.bytes.get(), doc.size);
  // readSchema fails whenever readCompactTable does, with the same status, and on more modules.
  if (!schema || !table) {
    lastStatus = schema ? table.status() : schema.status();
    return false;
  }
  doc.layout = schema->layout == apiset::Layout::kWindows7 ? 7 : 10;
  doc.version = schema->version;
  doc.entries = static_cast<std::uint32_t>(schema->entries.size());
  const std::size_t count = table->size();
  doc.rows.assign(count * kRowWords, 0);
  // A row's name mostly lies where one of its entries' names lies, so most entries find their row
  // by place; the others (a duplicate stored apart) by searching the table's order.
  const auto placeOf = [&doc](const apiset::Text& text) {
    return std::uint64_t{offsetOf(doc, text)} << 32 | text.units;
  };
  PlaceIndex rowAt(count);
  for (std::size_t row = 0; row < count; ++row) {
    rowAt.add(placeOf((*table)[row].name), static_cast<std::uint32_t>(row));
  }
  std::vector<const apiset::Entry*> chosen(count, nullptr);
  for (const apiset::Entry& entry : schema->entries) {
    std::size_t row = rowAt.find(placeOf(entry.name));
    if (row == PlaceIndex::kNone) {
      std::size_t low = 0, high = count;
      while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (compareText((*table)[middle].name, entry.name) < 0) {
          low = middle + 1;
        } else {
          high = middle;
        }
      }
      if (low == count || compareText((*table)[low].name, entry.name) != 0) continue;
      row = low;
    }
    const apiset::Entry*& current = chosen[row];
    if (current == nullptr || (!hostGiven(*current) && hostGiven(entry))) current = &entry;
  }
  doc.values.clear();
  for (std::size_t row = 0; row < count; ++row) {
    const apiset::Redirection line = (*table)[row];
    std::uint32_t* words = &doc.rows[row * kRowWords];
    words[0] = offsetOf(doc, line.name);
    words[1] = line.name.units;
    words[2] = line.host.empty() ? 0 : offsetOf(doc, line.host);
    words[3] = line.host.units;
    words[4] = static_cast<std::uint32_t>(doc.values.size() / kValueWords);
    // An alias's one value names the API set it refers to; every other entry's values after the
    // first serve particular importers.
    if (chosen[row] != nullptr && !chosen[row]->alias) {
      const apiset::Values& values = chosen[row]->values;
      for (std::size_t k = 1; k < values.size(); ++k) {
        const apiset::Value& value = values[k];
        doc.values.push_back(value.importer.empty() ? 0 : offsetOf(doc, value.importer));
        doc.values.push_back(value.importer.units);
        doc.values.push_back(value.host.empty() ? 0 : offsetOf(doc, value.host));
        doc.values.push_back(value.host.units);
      }
    }
    words[5] = static_cast<std::uint32_t>(doc.values.size() / kValueWords) - words[4];
  }
  return true;
}

// Whether two rows differ in their default host or their importer-specific values.
bool rehosted(const Document& a, std::size_t rowA, const Document& b, std::size_t rowB) {
  if (!sameFolded(rowHost(a, rowA), rowHost(b, rowB))) return true;
  const std::uint32_t* wordsA = &a.rows[rowA * kRowWords];
  const std::uint32_t* wordsB = &b.rows[rowB * kRowWords];
  if (wordsA[5] != wordsB[5]) return true;
  for (std::uint32_t k = 0; k < wordsA[5]; ++k) {
    const std::uint32_t* valueA = &a.values[(wordsA[4] + k) * kValueWords];
    const std::uint32_t* valueB = &b.values[(wordsB[4] + k) * kValueWords];
    for (std::size_t part = 0; part < kValueWords; part += 2) {
      if (!sameFolded(textAt(a, valueA[part], valueA[part + 1]),
                      textAt(b, valueB[part], valueB[part + 1]))) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" {

// A document whose bytes (size of them) the page fills before apiset_decode.
EMSCRIPTEN_KEEPALIVE Document* apiset_new(std::uint32_t size) {
  auto* doc = new Document;
  doc->bytes.reset(new std::uint8_t[size]);
  doc->size = size;
  return doc;
}

EMSCRIPTEN_KEEPALIVE void apiset_delete(Document* doc) { delete doc; }

EMSCRIPTEN_KEEPALIVE std::uint8_t* apiset_bytes(Document* doc) { return doc->bytes.get(); }

// 1 when the bytes decoded; 0 otherwise, with the failure in apiset_reason and apiset_offset.
EMSCRIPTEN_KEEPALIVE int apiset_decode(Document* doc) {
  lastStatus = apiset::Status{};
  return decode(*doc) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* apiset_reason() { return apiset::reasonName(lastStatus.reason); }

// A double carries every offset of a module below 4 GiB exactly.
EMSCRIPTEN_KEEPALIVE double apiset_offset() { return static_cast<double>(lastStatus.offset); }

EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_layout(Document* doc) { return doc->layout; }
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_version(Document* doc) { return doc->version; }
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_entries(Document* doc) { return doc->entries; }

EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_row_count(Document* doc) {
  return static_cast<std::uint32_t>(doc->rows.size() / kRowWords);
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* apiset_rows(Document* doc) { return doc->rows.data(); }

EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_value_count(Document* doc) {
  return static_cast<std::uint32_t>(doc->values.size() / kValueWords);
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* apiset_values(Document* doc) {
  return doc->values.data();
}

// The rows whose name, default host, or an importer or host of their importer-specific values
// contain query (units UTF-16 code units), ASCII letters in either case; their indices are in
// apiset_matches.
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_filter(Document* doc, const char16_t* query,
                                                 std::uint32_t units) {
  std::vector<char16_t> folded(query, query + units);
  for (char16_t& unit : folded) unit = foldAscii(unit);
  const std::size_t count = doc->rows.size() / kRowWords;
  doc->matches.clear();
  for (std::size_t row = 0; row < count; ++row) {
    const std::uint32_t* words = &doc->rows[row * kRowWords];
    bool found =
        containsFolded(rowName(*doc, row), folded) || containsFolded(rowHost(*doc, row), folded);
    for (std::uint32_t k = 0; !found && k < words[5]; ++k) {
      const std::uint32_t* value = &doc->values[(words[4] + k) * kValueWords];
      found = containsFolded(textAt(*doc, value[0], value[1]), folded) ||
              containsFolded(textAt(*doc, value[2], value[3]), folded);
    }
    if (found) doc->matches.push_back(static_cast<std::uint32_t>(row));
  }
  return static_cast<std::uint32_t>(doc->matches.size());
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* apiset_matches(Document* doc) {
  return doc->matches.data();
}

// The loader's answer for name (nameUnits code units) imported by importer (none when
// importerUnits is 0): 0 resolved, with the host in apiset_resolved_host; else the Unresolved
// reason (apiset_unresolved_name); -1 when the module's lookup structures do not decode, with
// the failure in apiset_reason and apiset_offset.
EMSCRIPTEN_KEEPALIVE int apiset_resolve(Document* doc, const char16_t* name,
                                        std::uint32_t nameUnits, const char16_t* importer,
                                        std::uint32_t importerUnits) {
  if (!doc->resolver) {
    doc->resolver = std::make_unique<apiset::Expected<apiset::Resolver>>(
        apiset::Resolver::make(doc->bytes.get(), doc->size));
  }
  if (!*doc->resolver) {
    lastStatus = doc->resolver->status();
    return -1;
  }
  const apiset::Resolution answer = (*doc->resolver)
                                        ->resolve(std::u16string_view(name, nameUnits),
                                                  std::u16string_view(importer, importerUnits));
  resolvedHost[0] = answer.host.empty() ? 0 : offsetOf(*doc, answer.host);
  resolvedHost[1] = answer.host.units;
  return static_cast<int>(answer.why);
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* apiset_resolved_host() { return resolvedHost; }
EMSCRIPTEN_KEEPALIVE const char* apiset_unresolved_name(int why) {
  return apiset::unresolvedName(static_cast<apiset::Unresolved>(why));
}

// The API sets of after that before lacks (added), those of before that after lacks (removed),
// and those of both whose hosts differ (re-hosted), in table order; each line three words in
// apiset_comparison. Hosts and importers are compared with ASCII letters folded, as the loader
// compares module names.
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_compare(Document* before, Document* after) {
  comparison.clear();
  const std::size_t countBefore = before->rows.size() / kRowWords;
  const std::size_t countAfter = after->rows.size() / kRowWords;
  std::size_t i = 0, j = 0;
  while (i < countBefore || j < countAfter) {
    const int order = i == countBefore  ? 1
                      : j == countAfter ? -1
                                        : compareText(rowName(*before, i), rowName(*after, j));
    if (order < 0) {
      comparison.insert(comparison.end(), {1, static_cast<std::uint32_t>(i++), 0});
    } else if (order > 0) {
      comparison.insert(comparison.end(), {0, 0, static_cast<std::uint32_t>(j++)});
    } else {
      if (rehosted(*before, i, *after, j)) {
        comparison.insert(comparison.end(),
                          {2, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)});
      }
      ++i, ++j;
    }
  }
  return static_cast<std::uint32_t>(comparison.size() / 3);
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* apiset_comparison() { return comparison.data(); }

// The decoding alone, for the benchmark: milliseconds per readTable call over the document's
// bytes, the mean of calls repeated for about a second after one that pays for first touch.
EMSCRIPTEN_KEEPALIVE double apiset_time_read_table(Document* doc) {
  using Clock = std::chrono::steady_clock;
  (void)apiset::readTable(doc->bytes.get(), doc->size);
  const Clock::time_point start = Clock::now();
  std::uint32_t calls = 0;
  Clock::duration spent{};
  do {
    (void)apiset::readTable(doc->bytes.get(), doc->size);
    ++calls;
    spent = Clock::now() - start;
  } while (spent < std::chrono::seconds(1));
  return std::chrono::duration<double, std::milli>(spent).count() / calls;
}

}  // extern "C"
