#include "name_identity.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <numeric>
#include <string_view>

#include "image_reader.h"

namespace apiset {

namespace {

std::string_view bytesOf(const SchemaImage& image, const SchemaString& name) {
  return {reinterpret_cast<const char*>(image.data()) + name.position, std::size_t{name.units} * 2};
}

// Stable counting sort of the positions in order by key(position), every key below range.
template <typename Key>
void sortByKey(Key key, std::size_t range, std::vector<std::uint32_t>& order,
               std::vector<std::uint32_t>& scratch) {
  std::vector<std::uint32_t> next(range + 1, 0);
  for (const std::uint32_t position : order) ++next[key(position) + 1];
  std::partial_sum(next.begin(), next.end(), next.begin());
  scratch.resize(order.size());
  for (const std::uint32_t position : order) scratch[next[key(position)]++] = position;
  order.swap(scratch);
}

// The units of a long name, and the ranks of its first and of its last h code units.
using RankKey = std::array<std::uint32_t, 3>;

// Keys of the names at the positions longNames, equal exactly when the names are. The code units
// under them, one run per stretch of the image that names of one byte parity cover, make up one
// text. The ranks of its substrings of h code units, h doubling from 1, number equal substrings
// equally (Karp, Miller and Rosenberg); a name of u units with h <= u < 2h is fixed by u and the
// ranks of its first and of its last h units. Once every rank differs, a rank fixes its position,
// so longer names are keyed at that h too. Costs O(n log u) for n units of text.
std::vector<RankKey> rankKeys(const SchemaImage& image, const std::vector<SchemaString>& names,
                              const std::vector<std::size_t>& longNames) {
  if (longNames.empty()) return {};
  std::vector<std::uint32_t> byPlace(longNames.size());
  std::iota(byPlace.begin(), byPlace.end(), 0);
  const auto place = [&](std::uint32_t k) {
    const std::uint32_t position = names[longNames[k]].position;
    return std::make_pair(position & 1, position);
  };
  std::sort(byPlace.begin(), byPlace.end(),
            [&](std::uint32_t a, std::uint32_t b) { return place(a) < place(b); });

  std::vector<std::uint32_t> rank;  // the text's code units, until they are ranked
  std::vector<std::uint64_t> textAt(longNames.size());
  std::uint64_t runStart = 0;
  std::uint64_t runEnd = 0;
  std::uint64_t runText = 0;
  for (std::size_t j = 0; j < byPlace.size(); ++j) {
    const SchemaString& name = names[longNames[byPlace[j]]];
    const std::uint64_t begin = name.position;
    const std::uint64_t end = begin + 2 * std::uint64_t{name.units};
    if (j == 0 || (begin & 1) != (runStart & 1) || begin > runEnd) {
      runStart = runEnd = begin;
      runText = rank.size();
    }
    for (std::uint64_t at = std::max(runEnd, begin); at < end; at += 2) {
      rank.push_back(unitAt(image, at));
    }
    runEnd = std::max(runEnd, end);
    textAt[byPlace[j]] = runText + (begin - runStart) / 2;
  }

  std::vector<std::uint32_t> byLength(longNames.size());
  std::iota(byLength.begin(), byLength.end(), 0);
  std::stable_sort(byLength.begin(), byLength.end(), [&](std::uint32_t a, std::uint32_t b) {
    return names[longNames[a]].units < names[longNames[b]].units;
  });

  const std::size_t n = rank.size();
  std::vector<std::uint32_t> order(n);  // positions, always sorted by rank
  std::vector<std::uint32_t> scratch;
  // Ranks numbered densely along order, which key sorts: equal keys get equal ranks.
  const auto renumber = [&](auto key) {
    scratch.resize(n);
    std::uint32_t current = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (j > 0 && key(order[j]) != key(order[j - 1])) ++current;
      scratch[order[j]] = current;
    }
    rank.swap(scratch);
    return std::size_t{current} + 1;
  };
  const auto first = [&](std::uint32_t i) { return rank[i]; };
  std::iota(order.begin(), order.end(), 0);
  // Counting through all 2^16 code units pays only on a long text.
  if (n >= 0x10000) {
    sortByKey(first, 0x10000, order, scratch);
  } else {
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return rank[a] < rank[b]; });
  }
  std::size_t rankRange = renumber(first);

  std::vector<RankKey> keys(longNames.size());
  std::size_t next = 0;
  for (std::uint64_t h = 1;; h *= 2) {
    const bool distinct = rankRange == n;
    for (; next < byLength.size(); ++next) {
      const std::uint32_t k = byLength[next];
      const std::uint32_t units = names[longNames[k]].units;
      if (!distinct && units >= 2 * h) break;
      keys[k] = {units, rank[textAt[k]], rank[textAt[k] + units - h]};
    }
    if (next == byLength.size()) break;

    // Substrings of 2h units, ranked by the pair (rank at i, rank at i + h), the second 0 past
    // the end of the text. Sorted by the second: the positions with nothing h units on, then the
    // others in the order of the rank h units on, which order holds; then stably by the first.
    const auto second = [&](std::uint32_t i) { return i + h < n ? rank[i + h] + 1 : 0; };
    scratch.clear();
    for (std::uint64_t i = n > h ? n - h : 0; i < n; ++i) {
      scratch.push_back(static_cast<std::uint32_t>(i));
    }
    for (const std::uint32_t j : order) {
      if (j >= h) scratch.push_back(static_cast<std::uint32_t>(j - h));
    }
    order.swap(scratch);
    sortByKey(first, rankRange, order, scratch);
    rankRange = renumber([&](std::uint32_t i) { return std::make_pair(rank[i], second(i)); });
  }
  return keys;
}

}  // namespace

bool identifyNames(const SchemaImage& image, const std::vector<SchemaString>& names,
                   std::vector<NameId>& ids, NameTable& table, std::uint32_t directUnits) {
  const std::uint32_t shortBelow = std::max<std::uint32_t>(directUnits, 1);
  std::vector<std::size_t> longNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!inImage(image, names[i].position, std::uint64_t{names[i].units} * 2)) return false;
    if (names[i].units >= shortBelow) longNames.push_back(i);
  }
  const std::vector<RankKey> keys = rankKeys(image, names, longNames);

  // Schema tables are sorted, so inserting at the end is usually right at once.
  std::map<std::string_view, NameId> direct;
  std::map<RankKey, NameId> ranked;
  ids.resize(names.size());
  std::size_t nextLong = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const NameId fresh = static_cast<NameId>(table.size());
    const NameId id =
        names[i].units < shortBelow
            ? direct.try_emplace(direct.end(), bytesOf(image, names[i]), fresh)->second
            : ranked.try_emplace(ranked.end(), keys[nextLong++], fresh)->second;
    if (id == fresh) table.push_back(ApiSetName{names[i], std::nullopt});
    ids[i] = id;
  }
  return true;
}

}  // namespace apiset
