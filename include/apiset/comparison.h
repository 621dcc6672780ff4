#pragma once

// What changed between two redirection tables: the API sets added, removed and re-hosted.
//
//   auto before = apiset::readTableWithImporters(old.data(), old.size());
//   auto after = apiset::readTableWithImporters(now.data(), now.size());
//   for (const apiset::Difference& d : apiset::compareTables(*before, *after)) ...
//
// An API set is re-hosted when its default host or its importer-specific hosts (importers and
// hosts, in order, and how many) differ; module names are compared with ASCII letters folded, as
// the loader compares them, and API set names exactly, as the table orders them.
//
// Cost: one pass over both tables, O(n + m) lines, plus the importer-specific hosts of the API
// sets in both and the lengths of the names compared.

#include <cstdint>
#include <vector>

#include "apiset/schema.h"

namespace apiset {

enum class Change : std::uint8_t {
  kAdded,     // only after has the API set
  kRemoved,   // only before has it
  kRehosted,  // both have it, with hosts that differ
};

// One API set that differs. before and after are its lines in each table; the one of a table that
// lacks it is kNoLine.
struct Difference {
  static constexpr std::uint32_t kNoLine = 0xFFFFFFFF;

  Change change = Change::kAdded;
  std::uint32_t before = kNoLine;
  std::uint32_t after = kNoLine;
};

// The API sets that differ from before to after, in the tables' order of names. Tables read by
// readCompactTable have no importer-specific hosts, so for them only default hosts count.
std::vector<Difference> compareTables(const Table& before, const Table& after);

}  // namespace apiset
