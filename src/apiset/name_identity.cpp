#include "apiset/name_identity.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

#include "apiset/image_reader.h"

namespace apiset {

namespace {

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

// Order keys of the long names at the positions longNames: (L << 32) | units, where L is the
// first place in the sorted order of the text's suffixes of a suffix that begins with the name.
// The suffixes that begin with a name lie together in that order, and one name's run holds
// another's when it is a prefix of it, so the keys compare as the names do and are equal
// exactly when the names are.
//
// The code units under the names, one run per stretch of the image that names of one byte
// parity cover, make up one text. Its suffixes are sorted by doubling the ranks of their first h
// code units (Karp, Miller and Rosenberg) until every rank differs, the neighbours' common
// prefixes follow in one pass (Kasai et al.), and each L is the last neighbour boundary at or
// before the name's suffix whose common prefix is shorter than the name, found on a stack of
// ever longer prefixes. Costs O(n log n) for n units of text.
std::vector<std::uint64_t> longNameKeys(const SchemaImage& image,
                                        const std::vector<TextSpan>& names,
                                        const std::vector<std::uint32_t>& longNames) {
  if (longNames.empty()) return {};
  std::vector<std::uint32_t> byPlace(longNames.size());
  std::iota(byPlace.begin(), byPlace.end(), 0);
  const auto place = [&](std::uint32_t k) {
    const std::uint32_t position = names[longNames[k]].position;
    return std::make_pair(position & 1, position);
  };
  std::sort(byPlace.begin(), byPlace.end(),
            [&](std::uint32_t a, std::uint32_t b) { return place(a) < place(b); });

  std::vector<std::uint16_t> text;
  std::vector<std::uint32_t> textAt(longNames.size());
  std::uint64_t runStart = 0;
  std::uint64_t runEnd = 0;
  std::uint64_t runText = 0;
  for (std::size_t j = 0; j < byPlace.size(); ++j) {
    const TextSpan& name = names[longNames[byPlace[j]]];
    const std::uint64_t begin = name.position;
    const std::uint64_t end = begin + 2 * std::uint64_t{name.units};
    if (j == 0 || (begin & 1) != (runStart & 1) || begin > runEnd) {
      runStart = runEnd = begin;
      runText = text.size();
    }
    for (std::uint64_t at = std::max(runEnd, begin); at < end; at += 2) {
      text.push_back(unitAt(image, at));
    }
    runEnd = std::max(runEnd, end);
    textAt[byPlace[j]] = static_cast<std::uint32_t>(runText + (begin - runStart) / 2);
  }

  const std::size_t n = text.size();
  std::vector<std::uint32_t> rank(text.begin(), text.end());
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
  for (std::uint64_t h = 1; rankRange < n; h *= 2) {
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

  // commonPrefix[r]: code units that the suffixes at order[r - 1] and order[r] share.
  std::vector<std::uint32_t>& commonPrefix = scratch;
  commonPrefix.assign(n, 0);
  for (std::size_t i = 0, shared = 0; i < n; ++i) {
    const std::uint32_t r = rank[i];
    if (r == 0) {
      shared = 0;
      continue;
    }
    const std::size_t j = order[r - 1];
    while (i + shared < n && j + shared < n && text[i + shared] == text[j + shared]) ++shared;
    commonPrefix[r] = static_cast<std::uint32_t>(shared);
    if (shared > 0) --shared;
  }

  std::vector<std::uint32_t> byRank(longNames.size());
  std::iota(byRank.begin(), byRank.end(), 0);
  std::sort(byRank.begin(), byRank.end(),
            [&](std::uint32_t a, std::uint32_t b) { return rank[textAt[a]] < rank[textAt[b]]; });
  std::vector<std::uint64_t> keys(longNames.size());
  // Boundaries whose common prefixes grow from the bottom: every later boundary with a shorter
  // prefix removed the ones above it, so the topmost shorter than a name is the last one before.
  std::vector<std::uint32_t> stack;
  std::size_t r = 0;
  for (const std::uint32_t k : byRank) {
    for (const std::uint32_t at = rank[textAt[k]]; r <= at; ++r) {
      while (!stack.empty() && commonPrefix[stack.back()] >= commonPrefix[r]) stack.pop_back();
      stack.push_back(static_cast<std::uint32_t>(r));
    }
    const std::uint32_t units = names[longNames[k]].units;
    // The bottom's prefix is 0, shorter than any long name.
    const auto above = std::partition_point(
        stack.begin(), stack.end(), [&](std::uint32_t b) { return commonPrefix[b] < units; });
    keys[k] = (std::uint64_t{*(above - 1)} << 32) | units;
  }
  return keys;
}

// Puts names given by index into code-unit order by comparing their units, and tells which are
// equal. Names in a group share their first depth units; a group is cut by the next 8 units (4
// when one of them is above 0xFF) read into one number, after skipping the units all of it
// shares, until it is small enough to sort by comparison. Only a few units of each name are read
// per step, from an array of indices, so no step follows pointers between heap nodes.
class UnitSorter {
 public:
  UnitSorter(const SchemaImage& image, const std::vector<TextSpan>& names)
      : bytes_(image.data()), names_(names) {}

  // Sorts indices; sameAsBefore[k] tells whether indices[k] names what indices[k - 1] does.
  void sort(std::vector<std::uint32_t>& indices, std::vector<bool>& sameAsBefore) {
    indices_ = &indices;
    same_ = &sameAsBefore;
    sameAsBefore.assign(indices.size(), false);
    if (indices.empty()) return;
    work_.push_back({0, indices.size(), 0});
    while (!work_.empty()) {
      const Group group = work_.back();
      work_.pop_back();
      sortGroup(group);
    }
  }

 private:
  struct Group {
    std::size_t begin;
    std::size_t end;
    std::uint32_t depth;  // units that every name of the group shares, and has at least
  };
  static constexpr std::size_t kByComparison = 24;
  static constexpr std::size_t kCacheResident = std::size_t{1} << 15;

  // Names of a group lie anywhere in the image once it has been cut: each pass over one fetches
  // the units of the names a few places on while it reads these.
  static constexpr std::size_t kFetchAhead = 32;
  void fetch(std::size_t k, std::size_t end, std::uint32_t depth) const {
#if defined(__GNUC__)
    if (k + kFetchAhead < end) {
      __builtin_prefetch(bytes_ + names_[(*indices_)[k + kFetchAhead]].position + 2 * depth);
    }
#else
    (void)k;
    (void)end;
    (void)depth;
#endif
  }

  std::uint32_t units(std::uint32_t i) const { return names_[i].units; }
  std::uint16_t unit(std::uint32_t i, std::uint32_t at) const {
    const std::uint8_t* p = bytes_ + names_[i].position + 2 * std::size_t{at};
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
  // Code units from depth on, as numbers, shorter names first.
  int compare(std::uint32_t a, std::uint32_t b, std::uint32_t depth) const {
    const std::uint32_t common = std::min(units(a), units(b));
    for (std::uint32_t at = depth; at < common; ++at) {
      const std::uint16_t x = unit(a, at);
      const std::uint16_t y = unit(b, at);
      if (x != y) return x < y ? -1 : 1;
    }
    return units(a) < units(b) ? -1 : units(a) > units(b) ? 1 : 0;
  }
  // count units from depth on, bits each, the first in the highest bits, missing ones 0; seen
  // gathers every unit's bits, to tell whether they fit.
  std::uint64_t head(std::uint32_t i, std::uint32_t depth, std::uint32_t count, unsigned bits,
                     std::uint16_t& seen) const {
    std::uint64_t key = 0;
    const std::uint32_t available = units(i) - depth;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint16_t value = k < available ? unit(i, depth + k) : 0;
      seen |= value;
      key = (key << bits) | value;
    }
    return key;
  }

  // The group's names keyed by count units from depth on, bits each.
  void keyGroup(const Group& group, std::uint32_t count, unsigned bits, std::uint16_t& seen) {
    const std::vector<std::uint32_t>& idx = *indices_;
    keyed_.clear();
    for (std::size_t k = group.begin; k < group.end; ++k) {
      fetch(k, group.end, group.depth);
      keyed_.emplace_back(head(idx[k], group.depth, count, bits, seen), idx[k]);
    }
  }

  void sortGroup(Group group) {
    std::vector<std::uint32_t>& idx = *indices_;
    std::vector<bool>& same = *same_;
    const auto at = idx.begin();
    for (;;) {
      if (group.end - group.begin < 2) return;
      if (group.end - group.begin <= kByComparison) {
        std::sort(at + group.begin, at + group.end,
                  [&](std::uint32_t a, std::uint32_t b) { return compare(a, b, group.depth) < 0; });
        for (std::size_t k = group.begin + 1; k < group.end; ++k) {
          same[k] = compare(idx[k - 1], idx[k], group.depth) == 0;
        }
        return;
      }
      // Names that end by depth agree with every other name up to their end, so they come
      // first, shortest first, and are equal exactly when equally long.
      const auto ended = std::partition(at + group.begin, at + group.end,
                                        [&](std::uint32_t i) { return units(i) <= group.depth; });
      const auto endedCount = static_cast<std::size_t>(ended - (at + group.begin));
      if (endedCount > 0) {
        std::sort(at + group.begin, ended,
                  [&](std::uint32_t a, std::uint32_t b) { return units(a) < units(b); });
        for (std::size_t k = group.begin + 1; k < group.begin + endedCount; ++k) {
          same[k] = units(idx[k - 1]) == units(idx[k]);
        }
        group.begin += endedCount;
        continue;
      }
      // The units that the whole group shares beyond depth cost one pass, not one per cut.
      const std::uint32_t lead = idx[group.begin];
      std::uint32_t shared = units(lead) - group.depth;
      for (std::size_t k = group.begin + 1; k < group.end && shared > 0; ++k) {
        fetch(k, group.end, group.depth);
        const std::uint32_t other = idx[k];
        shared = std::min(shared, units(other) - group.depth);
        std::uint32_t match = 0;
        while (match < shared &&
               unit(lead, group.depth + match) == unit(other, group.depth + match)) {
          ++match;
        }
        shared = match;
      }
      if (shared > 0) {
        group.depth += shared;
        continue;
      }
      break;
    }

    // Names are mostly of units up to 0xFF, and then eight of them fit one number.
    std::uint16_t seen = 0;
    std::uint32_t step = 8;
    keyGroup(group, step, 8, seen);
    if (seen > 0xFF) {
      step = 4;
      keyGroup(group, step, 16, seen);
    }
    sortKeyed(0, keyed_.size());
    for (std::size_t k = 0; k < keyed_.size(); ++k) idx[group.begin + k] = keyed_[k].second;
    for (std::size_t k = 0; k < keyed_.size();) {
      std::size_t stop = k + 1;
      while (stop < keyed_.size() && keyed_[stop].first == keyed_[k].first) ++stop;
      if (stop - k > 1) work_.push_back({group.begin + k, group.begin + stop, group.depth + step});
      k = stop;
    }
  }

  // keyed_[begin, end) in order of the numbers, by their bytes, skipping the bytes that are the
  // same throughout, as the units that names share mostly are. A large range is first cut by
  // its highest varying byte, so that the passes over the lower ones stay within the cache.
  void sortKeyed(std::size_t begin, std::size_t end) {
    const auto first = keyed_.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = keyed_.begin() + static_cast<std::ptrdiff_t>(end);
    if (end - begin < 256) {
      std::sort(first, last);
      return;
    }
    std::uint64_t all = ~std::uint64_t{0};
    std::uint64_t any = 0;
    for (auto entry = first; entry != last; ++entry) {
      all &= entry->first;
      any |= entry->first;
    }
    const std::uint64_t varying = all ^ any;
    if (varying == 0) return;
    spare_.resize(keyed_.size());
    const auto countBy = [&](unsigned shift, std::size_t* next) {
      std::fill(next, next + 257, 0);
      for (auto entry = first; entry != last; ++entry) ++next[((entry->first >> shift) & 0xFF) + 1];
      std::partial_sum(next, next + 257, next);
    };
    std::size_t next[257];
    if (end - begin > kCacheResident) {
      unsigned shift = 56;
      while (((varying >> shift) & 0xFF) == 0) shift -= 8;
      countBy(shift, next);
      std::size_t bounds[257];
      std::copy(next, next + 257, bounds);
      for (auto entry = first; entry != last; ++entry) {
        spare_[begin + next[(entry->first >> shift) & 0xFF]++] = *entry;
      }
      std::copy(spare_.begin() + static_cast<std::ptrdiff_t>(begin),
                spare_.begin() + static_cast<std::ptrdiff_t>(end), first);
      for (std::size_t b = 0; b < 256; ++b) sortKeyed(begin + bounds[b], begin + bounds[b + 1]);
      return;
    }
    Keyed* from = keyed_.data() + begin;
    Keyed* to = spare_.data() + begin;
    const std::size_t count = end - begin;
    for (unsigned shift = 0; shift < 64; shift += 8) {
      if (((varying >> shift) & 0xFF) == 0) continue;
      std::fill(next, next + 257, 0);
      for (std::size_t k = 0; k < count; ++k) ++next[((from[k].first >> shift) & 0xFF) + 1];
      std::partial_sum(next, next + 257, next);
      for (std::size_t k = 0; k < count; ++k) to[next[(from[k].first >> shift) & 0xFF]++] = from[k];
      std::swap(from, to);
    }
    if (from != keyed_.data() + begin) std::copy(from, from + count, keyed_.data() + begin);
  }

  const std::uint8_t* bytes_;
  const std::vector<TextSpan>& names_;
  std::vector<std::uint32_t>* indices_ = nullptr;
  std::vector<bool>* same_ = nullptr;
  std::vector<Group> work_;
  using Keyed = std::pair<std::uint64_t, std::uint32_t>;
  std::vector<Keyed> keyed_;
  std::vector<Keyed> spare_;
};

// Whether a short name comes before a long one, which is longer and so never equal to it.
bool shortBefore(const SchemaImage& image, const TextSpan& shortName, const TextSpan& longName) {
  for (std::uint32_t at = 0; at < shortName.units; ++at) {
    const std::uint16_t x = unitAt(image, shortName.position + 2 * std::uint64_t{at});
    const std::uint16_t y = unitAt(image, longName.position + 2 * std::uint64_t{at});
    if (x != y) return x < y;
  }
  return true;
}

}  // namespace

bool identifyNames(const SchemaImage& image, const std::vector<TextSpan>& names,
                   std::vector<NameId>& ids, NameRecords& table, std::uint32_t directUnits) {
  const std::uint32_t shortBelow = std::max<std::uint32_t>(directUnits, 1);
  std::vector<std::uint32_t> shortNames;
  std::vector<std::uint32_t> longNames;
  shortNames.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!inImage(image, names[i].position, std::uint64_t{names[i].units} * 2)) return false;
    (names[i].units < shortBelow ? shortNames : longNames).push_back(static_cast<std::uint32_t>(i));
  }

  std::vector<bool> shortSame;
  UnitSorter(image, names).sort(shortNames, shortSame);
  const std::vector<std::uint64_t> longKeys = longNameKeys(image, names, longNames);
  std::vector<std::uint32_t> longOrder(longNames.size());
  std::iota(longOrder.begin(), longOrder.end(), 0);
  std::sort(longOrder.begin(), longOrder.end(),
            [&](std::uint32_t a, std::uint32_t b) { return longKeys[a] < longKeys[b]; });

  // Both sorted lists merged: each name's place among the distinct names in code-unit order.
  std::vector<std::uint32_t> place(names.size());
  std::uint32_t distinct = 0;
  std::size_t s = 0;
  std::size_t l = 0;
  while (s < shortNames.size() || l < longOrder.size()) {
    const bool takeShort = l == longOrder.size() ||
                           (s < shortNames.size() && shortBefore(image, names[shortNames[s]],
                                                                 names[longNames[longOrder[l]]]));
    if (takeShort) {
      if (s == 0 || !shortSame[s]) ++distinct;
      place[shortNames[s++]] = distinct - 1;
    } else {
      if (l == 0 || longKeys[longOrder[l]] != longKeys[longOrder[l - 1]]) ++distinct;
      place[longNames[longOrder[l++]]] = distinct - 1;
    }
  }
  // Equal names are all short or all long and sort next to each other, so nothing of the other
  // list is ever taken between them.

  table.reserve(table.size() + distinct);
  ids.resize(names.size());
  if (distinct == names.size()) {
    // Every name is new, as in the usual table: ids in table order.
    for (std::size_t i = 0; i < names.size(); ++i) {
      ids[i] = static_cast<NameId>(table.size());
      table.push_back(NameRecord{names[i], std::nullopt, place[i]});
    }
    return true;
  }
  constexpr NameId kNone = ~NameId{0};
  std::vector<NameId> idOfPlace(distinct, kNone);
  for (std::size_t i = 0; i < names.size(); ++i) {
    NameId& id = idOfPlace[place[i]];
    if (id == kNone) {
      id = static_cast<NameId>(table.size());
      table.push_back(NameRecord{names[i], std::nullopt, place[i]});
    }
    ids[i] = id;
  }
  return true;
}

}  // namespace apiset
