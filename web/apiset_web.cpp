// The page's way into the library: a C interface over WebAssembly memory. A document owns a
// module's bytes and the table decoded from them; the page reads the library's own arrays (the
// table's lines, their importer-specific hosts, a comparison's differences) and the strings' code
// units straight out of memory, so only the rows on screen ever become JavaScript strings,
// whatever the size of the module. The arrays' layout is exported too (apiset_*_words and the
// field indices below), so the page holds no copy of it.

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "apiset/comparison.h"
#include "apiset/resolver.h"
#include "apiset/schema.h"

namespace {

struct Document {
  // Left uninitialised: the page fills it at once, and zeroing a module of 100 MB costs.
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  apiset::Table table;
  std::uint32_t importerEntries = 0;
  std::vector<std::uint32_t> matches;
  // Made at the first question, so that opening a module does not pay for it.
  std::unique_ptr<apiset::Expected<apiset::Resolver>> resolver;
};

// The host of the last resolution.
apiset::Text resolvedHost;
std::vector<apiset::Difference> comparison;
apiset::Status lastStatus;

char16_t foldAscii(char16_t unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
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

// The page reads the arrays as 32-bit words: every field it reads must be one, on a word.
template <class Type>
constexpr std::uint32_t wordsOf() {
  static_assert(sizeof(Type) % 4 == 0, "a whole number of words");
  return sizeof(Type) / 4;
}

}  // namespace

// A field's index in words within its record, computed from the library's type.
#define APISET_WORD_FIELD(exportName, Type, member)                           \
  static_assert(sizeof(Type::member) == 4 && offsetof(Type, member) % 4 == 0, \
                #Type "::" #member " is one word, on a word");                \
  extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t exportName() { return offsetof(Type, member) / 4; }

APISET_WORD_FIELD(apiset_line_name_position, apiset::Table::Line, namePosition)
APISET_WORD_FIELD(apiset_line_name_units, apiset::Table::Line, nameUnits)
APISET_WORD_FIELD(apiset_line_host_position, apiset::Table::Line, hostPosition)
APISET_WORD_FIELD(apiset_line_host_units, apiset::Table::Line, hostUnits)
APISET_WORD_FIELD(apiset_importer_importer_position, apiset::Table::ImporterLine, importerPosition)
APISET_WORD_FIELD(apiset_importer_importer_units, apiset::Table::ImporterLine, importerUnits)
APISET_WORD_FIELD(apiset_importer_host_position, apiset::Table::ImporterLine, hostPosition)
APISET_WORD_FIELD(apiset_importer_host_units, apiset::Table::ImporterLine, hostUnits)
APISET_WORD_FIELD(apiset_range_first, apiset::Table::ImporterRange, first)
APISET_WORD_FIELD(apiset_range_count, apiset::Table::ImporterRange, count)
APISET_WORD_FIELD(apiset_difference_before, apiset::Difference, before)
APISET_WORD_FIELD(apiset_difference_after, apiset::Difference, after)

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_line_words() { return wordsOf<apiset::Table::Line>(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_importer_words() {
  return wordsOf<apiset::Table::ImporterLine>();
}
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_range_words() {
  return wordsOf<apiset::Table::ImporterRange>();
}
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_difference_words() {
  return wordsOf<apiset::Difference>();
}
// A difference's change is one byte, not a word: its byte within the record, and its values.
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_difference_change_byte() {
  static_assert(sizeof(apiset::Difference::change) == 1, "the change is one byte");
  return offsetof(apiset::Difference, change);
}
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_change_added() {
  return static_cast<std::uint32_t>(apiset::Change::kAdded);
}
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_change_removed() {
  return static_cast<std::uint32_t>(apiset::Change::kRemoved);
}
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_change_rehosted() {
  return static_cast<std::uint32_t>(apiset::Change::kRehosted);
}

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
// The table is read with its importer-specific hosts, which fails as readSchema fails.
EMSCRIPTEN_KEEPALIVE int apiset_decode(Document* doc) {
  lastStatus = apiset::Status{};
  apiset::Expected<apiset::Table> table =
      apiset::readTableWithImporters(doc->bytes.get(), doc->size);
  if (!table) {
    lastStatus = table.status();
    return 0;
  }
  doc->table = std::move(*table);
  // Lines may share importer-specific hosts; the page counts each line's.
  doc->importerEntries = 0;
  for (const apiset::Table::ImporterRange& range : doc->table.importerRanges()) {
    doc->importerEntries += range.count;
  }
  return 1;
}

EMSCRIPTEN_KEEPALIVE const char* apiset_reason() { return apiset::reasonName(lastStatus.reason); }

// A double carries every offset of a module below 4 GiB exactly.
EMSCRIPTEN_KEEPALIVE double apiset_offset() { return static_cast<double>(lastStatus.offset); }

// 7 for the layout of Windows 7 and 8, 10 for that of Windows 10 and 11.
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_layout(Document* doc) {
  return doc->table.layout() == apiset::Layout::kWindows7 ? 7 : 10;
}
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_version(Document* doc) { return doc->table.version(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_importer_entries(Document* doc) {
  return doc->importerEntries;
}

// The table's arrays, each positions into apiset_bytes: its lines, the importer-specific hosts
// that they share, and one range into those per line (none at all when no line has any).
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_line_count(Document* doc) {
  return static_cast<std::uint32_t>(doc->table.size());
}
EMSCRIPTEN_KEEPALIVE const apiset::Table::Line* apiset_lines(Document* doc) {
  return doc->table.lines().data();
}
EMSCRIPTEN_KEEPALIVE const apiset::Table::ImporterLine* apiset_importer_lines(Document* doc) {
  return doc->table.importerLines().data();
}
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_range_total(Document* doc) {
  return static_cast<std::uint32_t>(doc->table.importerRanges().size());
}
EMSCRIPTEN_KEEPALIVE const apiset::Table::ImporterRange* apiset_ranges(Document* doc) {
  return doc->table.importerRanges().data();
}

// The lines whose name, default host, or an importer or host of their importer-specific hosts
// contain query (units UTF-16 code units), ASCII letters in either case; their indices are in
// apiset_matches.
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_filter(Document* doc, const char16_t* query,
                                                 std::uint32_t units) {
  std::vector<char16_t> folded(query, query + units);
  for (char16_t& unit : folded) unit = foldAscii(unit);
  const apiset::Table& table = doc->table;
  doc->matches.clear();
  for (std::size_t k = 0; k < table.size(); ++k) {
    const apiset::Redirection line = table[k];
    bool found = containsFolded(line.name, folded) || containsFolded(line.host, folded);
    const apiset::Table::Importers importers = table.importers(k);
    for (std::size_t v = 0; !found && v < importers.size(); ++v) {
      const apiset::Value value = importers[v];
      found = containsFolded(value.importer, folded) || containsFolded(value.host, folded);
    }
    if (found) doc->matches.push_back(static_cast<std::uint32_t>(k));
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
  resolvedHost = answer.host;
  return static_cast<int>(answer.why);
}
// Where the last resolution's host lies: its first code unit, and their number.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* apiset_resolved_host() { return resolvedHost.data; }
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_resolved_host_units() { return resolvedHost.units; }
EMSCRIPTEN_KEEPALIVE const char* apiset_unresolved_name(int why) {
  return apiset::unresolvedName(static_cast<apiset::Unresolved>(why));
}

// The library's comparison of the two tables (compareTables): the API sets added, removed and
// re-hosted, in table order, as Difference records in apiset_comparison.
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_compare(Document* before, Document* after) {
  comparison = apiset::compareTables(before->table, after->table);
  return static_cast<std::uint32_t>(comparison.size());
}
EMSCRIPTEN_KEEPALIVE const apiset::Difference* apiset_comparison() { return comparison.data(); }

}  // extern "C"
