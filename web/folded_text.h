// The page's filter over a large table: every line's texts folded to one byte a code unit in one
// array, so that a keystroke is one scan of it, not a walk through the module's strings.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "apiset/schema.h"

class FoldedText {
 public:
  // Holds the table's texts, unless they would take more than budget bytes: then it holds
  // nothing and built() is false.
  void build(const apiset::Table& table, std::size_t budget);
  bool built() const { return !starts_.empty(); }

  // Whether find can take query (folded UTF-16 code units): each unit a byte that the text
  // keeps as it is.
  static bool searchable(const std::vector<char16_t>& query);

  // The lines, in order, whose name, default host, or an importer or host of their
  // importer-specific hosts contain the searchable, non-empty query.
  void find(const std::vector<char16_t>& query, std::vector<std::uint32_t>& lines) const;

 private:
  std::vector<std::uint8_t> text_;
  std::vector<std::uint32_t> starts_;  // line k's bytes are [starts_[k], starts_[k + 1])
};
