/*
 * Lists how two tables differ by walking both in name order and comparing hosts where the names
 * match. Names must agree code unit for code unit, while hosts and importers are compared without
 * regard to ASCII case. A name that changed only in case is therefore reported as removed and
 * added, not as rehosted.
 */
#include "apiset/comparison.h"

#include <cstddef>

#include "libapiset/ascii_fold.h"

namespace apiset {

namespace {

// Module names as the loader compares them.
bool sameModule(const Text& a, const Text& b) {
  if (a.units != b.units) return false;
  for (std::uint32_t k = 0; k < a.units; ++k) {
    if (foldAscii(a[k]) != foldAscii(b[k])) return false;
  }
  return true;
}

// The table's order: code units as unsigned numbers, a prefix first.
int order(const Text& a, const Text& b) {
  const std::uint32_t common = a.units < b.units ? a.units : b.units;
  for (std::uint32_t k = 0; k < common; ++k) {
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  }
  return a.units == b.units ? 0 : (a.units < b.units ? -1 : 1);
}

// Importers are compared position by position, so the same pairs in another order count as a
// change.
bool sameHosts(const Table& before, std::size_t i, const Table& after, std::size_t j) {
  if (!sameModule(before[i].host, after[j].host)) return false;
  const Table::Importers a = before.importers(i);
  const Table::Importers b = after.importers(j);
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const Value x = a[k];
    const Value y = b[k];
    if (!sameModule(x.importer, y.importer) || !sameModule(x.host, y.host)) return false;
  }
  return true;
}

}  // namespace

std::vector<Difference> compareTables(const Table& before, const Table& after) {
  std::vector<Difference> differences;
  const std::size_t m = before.size();
  const std::size_t n = after.size();
  std::size_t i = 0;
  std::size_t j = 0;
  // Both tables are in the order of their names, so one merge pass pairs them.
  while (i < m || j < n) {
    // Once one table is used up, the rest of the other is reported line by line. With names a, c
    // before and b, c after, a is removed, b is added, and the two c lines have their hosts
    // compared.
    const int side = i == m ? 1 : j == n ? -1 : order(before[i].name, after[j].name);
    if (side < 0) {
      differences.push_back(
          {Change::kRemoved, static_cast<std::uint32_t>(i++), Difference::kNoLine});
    } else if (side > 0) {
      differences.push_back({Change::kAdded, Difference::kNoLine, static_cast<std::uint32_t>(j++)});
    } else {
      if (!sameHosts(before, i, after, j)) {
        differences.push_back(
            {Change::kRehosted, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)});
      }
      ++i, ++j;
    }
  }
  return differences;
}

}  // namespace apiset
