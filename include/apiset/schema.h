#pragma once

// Reading a Windows API set schema: the ".apiset" section of apisetschema.dll, in the layout of
// Windows 7 and 8 or of Windows 10 and 11.
//
//   std::vector<std::uint8_t> bytes = ...;  // the whole module, as it lies on disk
//   auto table = apiset::readTable(bytes.data(), bytes.size());
//   if (!table) return apiset::reasonName(table.status().reason);
//   for (const apiset::Redirection& line : *table) use(line.name.str(), line.host.str());
//
// readCompactTable gives the same lines in half the memory (Table, 16 bytes a line).
//
// Ownership: the caller owns the bytes and keeps them alive and unchanged while it uses a result.
// Every Text of a result points into them; nothing is copied until Text::str() is called.
//
// Cost: every call reads only the bytes given, never past them, whatever they hold, and keeps no
// state, so calls on different threads are independent. The namespace is read once per call, each
// entry and each value entry once. readTable costs what the program's decoding costs: memory
// linear in the size, time O(n log n) for n bytes at worst, however the names overlap; so does
// readCompactTable, whose result is half the size. readSchema costs the same at most, also when
// value arrays overlap: an entry's values are a view of the value entries that its array covers,
// each of which is decoded once.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apiset/expected.h"
#include "apiset/layout.h"
#include "apiset/little_endian.h"
#include "apiset/options.h"
#include "apiset/status.h"

namespace apiset {

// A string of the schema where it lies: units UTF-16LE code units from data, unterminated. Any
// code unit may occur, NUL and unpaired surrogates included.
struct Text {
  const std::uint8_t* data = nullptr;
  std::uint32_t units = 0;

  bool empty() const { return units == 0; }
  char16_t operator[](std::uint32_t k) const {
    return static_cast<char16_t>(loadU16(data + 2 * std::size_t{k}));
  }
  // The code units copied out.
  std::u16string str() const;
};

// A value entry: the host that serves importer, or every importer when importer is empty.
struct Value {
  Text importer;
  Text host;
};

// One line of the table: an API set and its default host, the module that serves every
// importer that has no host of its own.
struct Redirection {
  Text name;
  Text host;
};

// The redirection table, exactly as apiset-table prints it: one line per distinct API set name,
// in ascending order of the names' code units (compared as unsigned 16-bit numbers, a prefix
// first), aliases of the Windows 7 and 8 layout given the host of the API set they refer to, and
// of several entries of one name the first that gives it a host. Every API set shows its default
// host, the host of its value entry 0; one of the Windows 10 and 11 layout without values has an
// empty host. The layout of Windows 7 and 8 is tried first; the bytes are read as that of
// Windows 10 and 11 only when it fails and the namespace's first field is 6, and the failure
// reported is then that of the layout of Windows 10 and 11.
Expected<std::vector<Redirection>> readTable(const std::uint8_t* data, std::size_t size);
// The same, decoding as options say (apiset/options.h).
Expected<std::vector<Redirection>> readTable(const std::uint8_t* data, std::size_t size,
                                             const DecodeOptions& options);

// readTable's lines in 16 bytes a line instead of 32: where each line's strings lie in the bytes
// given, as 32-bit byte positions and lengths in code units, and the one pointer to those bytes.
// A line is made as a Redirection when it is asked for, so a loop reads as over readTable's
// vector:
//
//   for (const apiset::Redirection& line : *table) use(line.name.str(), line.host.str());
class Table {
 public:
  // Where one line's strings lie: byte positions from the start of the bytes, lengths in units.
  struct Line {
    std::uint32_t namePosition = 0;
    std::uint32_t nameUnits = 0;
    std::uint32_t hostPosition = 0;
    std::uint32_t hostUnits = 0;
  };

  // Random access over the lines, each given by value, as readTable's vector gives them.
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Redirection;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Redirection;

    const_iterator() = default;
    const_iterator(const std::uint8_t* data, const Line* line) : data_(data), line_(line) {}

    Redirection operator*() const { return lineAt(data_, *line_); }
    Redirection operator[](difference_type k) const { return lineAt(data_, line_[k]); }
    const_iterator& operator++() { return ++line_, *this; }
    const_iterator& operator--() { return --line_, *this; }
    const_iterator operator++(int) { return {data_, line_++}; }
    const_iterator operator--(int) { return {data_, line_--}; }
    const_iterator& operator+=(difference_type k) { return line_ += k, *this; }
    const_iterator& operator-=(difference_type k) { return line_ -= k, *this; }
    const_iterator operator+(difference_type k) const { return {data_, line_ + k}; }
    const_iterator operator-(difference_type k) const { return {data_, line_ - k}; }
    friend const_iterator operator+(difference_type k, const const_iterator& at) { return at + k; }
    difference_type operator-(const const_iterator& other) const { return line_ - other.line_; }
    bool operator==(const const_iterator& other) const { return line_ == other.line_; }
    bool operator!=(const const_iterator& other) const { return line_ != other.line_; }
    bool operator<(const const_iterator& other) const { return line_ < other.line_; }
    bool operator>(const const_iterator& other) const { return line_ > other.line_; }
    bool operator<=(const const_iterator& other) const { return line_ <= other.line_; }
    bool operator>=(const const_iterator& other) const { return line_ >= other.line_; }

   private:
    const std::uint8_t* data_ = nullptr;
    const Line* line_ = nullptr;
  };

  // Where an importer-specific host's strings lie: the importing module's name and its host.
  struct ImporterLine {
    std::uint32_t importerPosition = 0;
    std::uint32_t importerUnits = 0;
    std::uint32_t hostPosition = 0;
    std::uint32_t hostUnits = 0;
  };

  // A line's importer-specific hosts: importerLines()[first, first + count). Lines share them
  // where their entries share value entries, so a table holds each decoded value entry once.
  struct ImporterRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };

  // A line's importer-specific hosts in order, each given by value as a Value.
  class Importers {
   public:
    Importers() = default;
    Importers(const std::uint8_t* data, const ImporterLine* first, std::size_t count)
        : data_(data), first_(first), count_(count) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Value operator[](std::size_t k) const {
      const ImporterLine& line = first_[k];
      return {{data_ + line.importerPosition, line.importerUnits},
              {data_ + line.hostPosition, line.hostUnits}};
    }

   private:
    const std::uint8_t* data_ = nullptr;
    const ImporterLine* first_ = nullptr;
    std::size_t count_ = 0;
  };

  Table() = default;
  // Lines whose strings the caller knows to lie within the bytes at data.
  Table(const std::uint8_t* data, std::vector<Line> lines)
      : data_(data), lines_(std::move(lines)) {}
  // The same with each line's importer-specific hosts: ranges, one per line, into importers.
  Table(const std::uint8_t* data, std::vector<Line> lines, std::vector<ImporterLine> importers,
        std::vector<ImporterRange> ranges)
      : data_(data),
        lines_(std::move(lines)),
        importers_(std::move(importers)),
        ranges_(std::move(ranges)) {}

  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  Redirection operator[](std::size_t k) const { return lineAt(data_, lines_[k]); }
  const_iterator begin() const { return {data_, lines_.data()}; }
  const_iterator end() const { return {data_, lines_.data() + lines_.size()}; }

  // Line k's importer-specific hosts: those of the entry that gave its name its default host, in
  // value order. None for every line of a table read by readCompactTable, and for an alias.
  Importers importers(std::size_t k) const {
    if (ranges_.empty()) return {};
    return {data_, importers_.data() + ranges_[k].first, ranges_[k].count};
  }

  // The arrays themselves, for a caller that reads them in place (the page reads them out of its
  // memory): the bytes' start, the lines, the importer-specific hosts that the lines share, and a
  // range into those for each line (none at all when no line has any).
  const std::uint8_t* data() const { return data_; }
  const std::vector<Line>& lines() const { return lines_; }
  const std::vector<ImporterLine>& importerLines() const { return importers_; }
  const std::vector<ImporterRange>& importerRanges() const { return ranges_; }

  // The namespace the lines were read from: its layout and its first 32-bit field, as
  // readSchema gives them, so that a reader of the table alone need not decode the module twice.
  // kWindows7 and 0 for a table made otherwise.
  Layout layout() const { return layout_; }
  std::uint32_t version() const { return version_; }
  void setNamespace(Layout layout, std::uint32_t version) {
    layout_ = layout;
    version_ = version;
  }

 private:
  static Redirection lineAt(const std::uint8_t* data, const Line& line) {
    return {{data + line.namePosition, line.nameUnits}, {data + line.hostPosition, line.hostUnits}};
  }

  const std::uint8_t* data_ = nullptr;
  std::vector<Line> lines_;
  std::vector<ImporterLine> importers_;
  std::vector<ImporterRange> ranges_;
  Layout layout_ = Layout::kWindows7;
  std::uint32_t version_ = 0;
};

// readTable's lines as a Table: the same lines in the same order, and the same failures, with
// half the memory a line. readTable is this table converted, so the two cannot differ.
Expected<Table> readCompactTable(const std::uint8_t* data, std::size_t size);
// The same, decoding as options say (apiset/options.h).
Expected<Table> readCompactTable(const std::uint8_t* data, std::size_t size,
                                 const DecodeOptions& options);

// readCompactTable's lines, each with its importer-specific hosts: those of the entry that gave
// the line's name its default host (of the Windows 10 and 11 layout the values after the first;
// of that of Windows 7 and 8 an importer-specific entry's second value; none for an alias). The
// table, the comparison of two tables and every door that shows importer-specific hosts take
// them from here, so all give the same answer. It fails as readSchema fails, with the same
// Status: the later value entries are read too.
Expected<Table> readTableWithImporters(const std::uint8_t* data, std::size_t size);

// An entry's value entries in order: a view of the values that its Schema holds.
class Values {
 public:
  Values() = default;
  Values(const Value* first, std::size_t count) : first_(first), count_(count) {}

  const Value* begin() const { return first_; }
  const Value* end() const { return first_ + count_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Value& operator[](std::size_t k) const { return first_[k]; }

 private:
  const Value* first_ = nullptr;
  std::size_t count_ = 0;
};

// A namespace entry as it stands, in table order, duplicates included.
struct Entry {
  Text name;
  std::uint32_t flags = 0;  // the entry's flags; always 0 in the layout of Windows 7 and 8
  // Windows 7 and 8 only: the entry takes its host from another API set, whose name is its one
  // value's host.
  bool alias = false;
  // In the layout of Windows 7 and 8, one value with an empty importer (the host, or for an alias
  // the name of the API set referred to), or for an importer-specific entry two: the default host
  // with an empty importer, then the host for one importer. In that of Windows 10 and 11, every
  // value entry in order.
  Values values;
  // Windows 10 and 11 only: the byte length of the part of the name that lookups compare.
  std::uint32_t hashedLength = 0;
};

struct Schema {
  Layout layout = Layout::kWindows7;
  std::uint32_t version = 0;     // the namespace's first 32-bit field
  std::uint32_t hashFactor = 0;  // Windows 10 and 11 only: the factor of the name hash
  std::vector<Entry> entries;
  // What the entries' values view. A copy of the Schema shares them, so they live as long as any
  // copy does.
  std::shared_ptr<const std::vector<Value>> values;
};

// The whole namespace, in the layout that readTable reads it in. It fails whenever readTable
// fails, with the same Status, and also when any value entry of the Windows 10 and 11 layout, the
// later ones included, has an importer or host outside the section's raw data: every extent read
// passes the same range test, and no partial schema is given.
Expected<Schema> readSchema(const std::uint8_t* data, std::size_t size);
// The same, decoding as options say (apiset/options.h).
Expected<Schema> readSchema(const std::uint8_t* data, std::size_t size,
                            const DecodeOptions& options);

}  // namespace apiset
