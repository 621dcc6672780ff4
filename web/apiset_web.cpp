// The page's way into the library: a C interface over WebAssembly memory. A document owns a
// module's bytes and the table decoded from them; the page reads the library's own arrays (the
// table's lines, their importer-specific hosts, a comparison's differences) and the strings' code
// units straight out of memory, so only the rows on screen ever become JavaScript strings,
// whatever the size of the module. The arrays' layout is exported too (apiset_*_words and the
// field indices below), so the page holds no copy of it.

#include <emscripten/emscripten.h>
#include <emscripten/heap.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apiset/comparison.h"
#include "apiset/imports.h"
#include "apiset/module_kind.h"
#include "apiset/resolver.h"
#include "apiset/schema.h"
#include "folded_text.h"

namespace {

struct Document {
  // Left uninitialised: the page fills it at once, and zeroing a module of 100 MB costs.
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  apiset::Table table;
  std::uint32_t importerEntries = 0;
  std::vector<std::uint32_t> matches;
  FoldedText folded;  // of the table, for the filter, made by prepareFilter
  bool filterPrepared = false;
  // Made at the first question, so that opening a module does not pay for it.
  std::unique_ptr<apiset::Expected<apiset::Resolver>> resolver;
};

// A row of a binary's imports as the page reads it: addresses in wasm memory, the name and symbol
// bytes of the binary (Latin-1), the host UTF-16 code units of the schema module.
struct ImportRow {
  std::uint32_t kind;  // apiset::ImportKind
  std::uint32_t name;  // the DLL name as written
  std::uint32_t nameBytes;
  std::uint32_t symbol;  // a forwarder's export name or "#N"
  std::uint32_t symbolBytes;
  std::uint32_t loadsItself;  // 1: not an API set name, the name itself loads
  std::uint32_t host;         // an API set name's host, when why is 0
  std::uint32_t hostUnits;
  std::uint32_t why;  // apiset::Unresolved
};

// A binary whose imports the page shows, resolved by a document's Resolver. The rows point into
// both, so the page resolves the binary again whenever it opens another module.
struct Binary {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  apiset::ImageImports imports;
  std::vector<ImportRow> rows;
  std::vector<std::uint32_t> matches;
};

// The host of the last resolution, and the API set whose entry gave it.
apiset::Text resolvedHost;
apiset::Text resolvedApiSet;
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

std::uint32_t addressOf(const void* data) {
  static_assert(sizeof(std::uintptr_t) == 4, "wasm32 addresses are one word");
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
}

// Whether the folded query occurs in bytes, each a Latin-1 code unit.
bool containsFolded(std::string_view bytes, const std::vector<char16_t>& query) {
  if (query.size() > bytes.size()) return false;
  const std::size_t last = bytes.size() - query.size();
  for (std::size_t start = 0; start <= last; ++start) {
    std::size_t k = 0;
    while (k < query.size() &&
           foldAscii(static_cast<unsigned char>(bytes[start + k])) == query[k]) {
      ++k;
    }
    if (k == query.size()) return true;
  }
  return false;
}

// The filter's folded text of the table, made once, at most the module's own size again (which
// apiset_largest_total counts): a table whose texts take more (names that share their bytes) is
// filtered in place.
void prepareFilter(Document* doc) {
  if (doc->filterPrepared) return;
  doc->folded.build(doc->table, doc->size);
  doc->filterPrepared = true;
}

// The document's Resolver, made at the first question so that opening a module does not pay for
// it; null with the failure in lastStatus when its lookup structures do not decode.
const apiset::Resolver* resolverOf(Document* doc) {
  if (!doc->resolver) {
    doc->resolver = std::make_unique<apiset::Expected<apiset::Resolver>>(
        apiset::Resolver::make(doc->bytes.get(), doc->size));
  }
  if (!*doc->resolver) {
    lastStatus = doc->resolver->status();
    return nullptr;
  }
  return &**doc->resolver;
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
APISET_WORD_FIELD(apiset_import_kind, ImportRow, kind)
APISET_WORD_FIELD(apiset_import_name, ImportRow, name)
APISET_WORD_FIELD(apiset_import_name_bytes, ImportRow, nameBytes)
APISET_WORD_FIELD(apiset_import_symbol, ImportRow, symbol)
APISET_WORD_FIELD(apiset_import_symbol_bytes, ImportRow, symbolBytes)
APISET_WORD_FIELD(apiset_import_loads_itself, ImportRow, loadsItself)
APISET_WORD_FIELD(apiset_import_host, ImportRow, host)
APISET_WORD_FIELD(apiset_import_host_units, ImportRow, hostUnits)
APISET_WORD_FIELD(apiset_import_why, ImportRow, why)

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

EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_import_words() { return wordsOf<ImportRow>(); }
EMSCRIPTEN_KEEPALIVE const char* apiset_import_kind_name(std::uint32_t kind) {
  return apiset::importKindName(static_cast<apiset::ImportKind>(kind));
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

// Bytes of modules and binaries that the page may hold in one instance together: a module's
// byte takes up to kMemoryPerByte bytes of memory while it decodes, its table, the filter's text
// and the Resolver made for it included (the densest content: tests/web/modules.py
// dense_module), and what the wasm may grow to past what it holds at start must hold them all.
EMSCRIPTEN_KEEPALIVE double apiset_largest_total() {
  constexpr double kMemoryPerByte = APISET_WEB_MEMORY_PER_BYTE;
  constexpr double kSlack = 1 << 20;
  static const double start = static_cast<double>(reinterpret_cast<std::uintptr_t>(sbrk(0)));
  const double room = static_cast<double>(emscripten_get_heap_max()) - start - kSlack;
  return room > 0 ? static_cast<double>(static_cast<std::uint64_t>(room / kMemoryPerByte)) : 0;
}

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
  prepareFilter(doc);
  if (doc->folded.built() && FoldedText::searchable(folded)) {
    doc->folded.find(folded, doc->matches);
    return static_cast<std::uint32_t>(doc->matches.size());
  }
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
// Makes what the filter reads, which the page asks for once the first rows are drawn, so that
// opening a module does not wait for it.
EMSCRIPTEN_KEEPALIVE void apiset_prepare_filter(Document* doc) { prepareFilter(doc); }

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
  const apiset::Resolver* resolver = resolverOf(doc);
  if (!resolver) return -1;
  const apiset::Resolution answer = resolver->resolve(std::u16string_view(name, nameUnits),
                                                      std::u16string_view(importer, importerUnits));
  resolvedHost = answer.host;
  resolvedApiSet = answer ? resolver->apiSet(std::u16string_view(name, nameUnits)) : apiset::Text{};
  return static_cast<int>(answer.why);
}
// Where the API set that the last resolution found lies (Resolver::apiSet), and its units.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* apiset_resolved_api_set() { return resolvedApiSet.data; }
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_resolved_api_set_units() { return resolvedApiSet.units; }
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

// A binary whose bytes (size of them) the page fills before apiset_binary_read.
EMSCRIPTEN_KEEPALIVE Binary* apiset_binary_new(std::uint32_t size) {
  auto* binary = new Binary;
  binary->bytes.reset(new std::uint8_t[size]);
  binary->size = size;
  return binary;
}
EMSCRIPTEN_KEEPALIVE void apiset_binary_delete(Binary* binary) { delete binary; }
EMSCRIPTEN_KEEPALIVE std::uint8_t* apiset_binary_bytes(Binary* binary) {
  return binary->bytes.get();
}

// 1 when the binary's imports read (readImports); 0 otherwise, with the failure in apiset_reason
// and apiset_offset, and what the bytes plainly are in apiset_binary_kind_text.
EMSCRIPTEN_KEEPALIVE int apiset_binary_read(Binary* binary) {
  lastStatus = apiset::Status{};
  apiset::Expected<apiset::ImageImports> imports =
      apiset::readImports(binary->bytes.get(), binary->size);
  if (!imports) {
    lastStatus = imports.status();
    return 0;
  }
  binary->imports = std::move(*imports);
  return 1;
}

// What a module's bytes plainly are when they are no API set schema module (moduleKindText: no
// Windows module, or one without an .apiset section), else "", as the Python module's
// SchemaError.what gives it.
EMSCRIPTEN_KEEPALIVE const char* apiset_kind_text(Document* doc) {
  static std::string text;
  text = apiset::moduleKindText(apiset::moduleKind(doc->bytes.get(), doc->size));
  return text.c_str();
}

// "not a Windows module (...)" for bytes that are no PE at all, else "": a binary needs no
// .apiset section, so moduleKind's later finding says nothing about it.
EMSCRIPTEN_KEEPALIVE const char* apiset_binary_kind_text(Binary* binary) {
  static std::string text;
  const apiset::ModuleKindFound found = apiset::moduleKind(binary->bytes.get(), binary->size);
  const bool noPe = found.kind == apiset::ModuleKind::kNoMzSignature ||
                    found.kind == apiset::ModuleKind::kNoPeHeaderOffset ||
                    found.kind == apiset::ModuleKind::kNoPeSignature;
  text = noPe ? apiset::moduleKindText(found) : std::string();
  return text.c_str();
}

// The binary's names resolved by doc's Resolver (resolveImports), importer (units code units)
// being the binary's file name: their number, the rows in apiset_binary_rows; -1 when the
// module's lookup structures do not decode, with the failure in apiset_reason and apiset_offset.
EMSCRIPTEN_KEEPALIVE int apiset_binary_resolve(Binary* binary, Document* doc,
                                               const char16_t* importer, std::uint32_t units) {
  binary->rows.clear();
  binary->matches.clear();
  const apiset::Resolver* resolver = resolverOf(doc);
  if (!resolver) return -1;
  for (const apiset::ImportHost& found :
       apiset::resolveImports(*resolver, binary->imports, std::u16string_view(importer, units))) {
    ImportRow row{};
    row.kind = static_cast<std::uint32_t>(found.import.kind);
    row.name = addressOf(found.import.name.data());
    row.nameBytes = static_cast<std::uint32_t>(found.import.name.size());
    row.symbol = addressOf(found.import.symbol.data());
    row.symbolBytes = static_cast<std::uint32_t>(found.import.symbol.size());
    row.loadsItself = found.loadsItself ? 1 : 0;
    row.host = addressOf(found.resolution.host.data);
    row.hostUnits = found.resolution.host.units;
    row.why = static_cast<std::uint32_t>(found.resolution.why);
    binary->rows.push_back(row);
  }
  return static_cast<int>(binary->rows.size());
}
EMSCRIPTEN_KEEPALIVE const ImportRow* apiset_binary_rows(Binary* binary) {
  return binary->rows.data();
}

// The rows whose DLL name, symbol or host contain query (units UTF-16 code units), ASCII letters
// in either case; their indices are in apiset_binary_matches.
EMSCRIPTEN_KEEPALIVE std::uint32_t apiset_binary_filter(Binary* binary, const char16_t* query,
                                                        std::uint32_t units) {
  std::vector<char16_t> folded(query, query + units);
  for (char16_t& unit : folded) unit = foldAscii(unit);
  binary->matches.clear();
  for (std::size_t k = 0; k < binary->rows.size(); ++k) {
    const ImportRow& row = binary->rows[k];
    const std::string_view name(reinterpret_cast<const char*>(row.name), row.nameBytes);
    const std::string_view symbol(reinterpret_cast<const char*>(row.symbol), row.symbolBytes);
    const apiset::Text host{reinterpret_cast<const std::uint8_t*>(row.host), row.hostUnits};
    if (containsFolded(name, folded) || containsFolded(symbol, folded) ||
        containsFolded(host, folded)) {
      binary->matches.push_back(static_cast<std::uint32_t>(k));
    }
  }
  return static_cast<std::uint32_t>(binary->matches.size());
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* apiset_binary_matches(Binary* binary) {
  return binary->matches.data();
}

}  // extern "C"
