#include "apiset/name_identity.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

#include "apiset/image_reader.h"

namespace apiset {

namespace {

// ---- Long names: keys from the sorted suffixes of the text under them ----

// Stable counting sort: from's positions, in order by key(position), written to to. Every key
// is below range.
template <typename Key>
void countingSort(Key key, std::size_t range, const std::vector<std::uint32_t>& from,
                  std::vector<std::uint32_t>& to) {
  std::vector<std::uint32_t> next(range + 1, 0);
  for (const std::uint32_t position : from) ++next[key(position) + 1];
  std::partial_sum(next.begin(), next.end(), next.begin());
  to.resize(from.size());
  for (const std::uint32_t position : from) to[next[key(position)]++] = position;
}

// The code units under the long names, each stretch of the image once, and where each name
// begins in them. A stretch is what names of one byte parity cover without a gap.
struct CoveredText {
  std::vector<std::uint16_t> units;
  std::vector<std::uint32_t> nameStart;  // nameStart[k]: where longNames[k] begins in units
};

// Every name must lie within the image.
CoveredText coverLongNames(const SchemaImage& image, const std::vector<TextSpan>& names,
                           const std::vector<std::uint32_t>& longNames) {
  // Names of one parity, by position, so that each stretch's names come one after another.
  std::vector<std::uint32_t> byPlace(longNames.size());
  std::iota(byPlace.begin(), byPlace.end(), 0);
  const auto place = [&](std::uint32_t k) {
    const std::uint32_t position = names[longNames[k]].position;
    return std::make_pair(position & 1, position);
  };
  std::sort(byPlace.begin(), byPlace.end(),
            [&](std::uint32_t a, std::uint32_t b) { return place(a) < place(b); });

  CoveredText covered;
  covered.nameStart.resize(longNames.size());
  // The current stretch: image bytes [stretchBegin, stretchEnd), from stretchInText in units.
  std::uint64_t stretchBegin = 0;
  std::uint64_t stretchEnd = 0;
  std::uint64_t stretchInText = 0;
  bool first = true;
  for (const std::uint32_t k : byPlace) {
    const TextSpan& name = names[longNames[k]];
    const std::uint64_t begin = name.position;
    const std::uint64_t end = begin + 2 * std::uint64_t{name.units};
    if (first || (begin & 1) != (stretchBegin & 1) || begin > stretchEnd) {
      stretchBegin = stretchEnd = begin;
      stretchInText = covered.units.size();
      first = false;
    }
    for (std::uint64_t at = std::max(stretchEnd, begin); at < end; at += 2) {
      covered.units.push_back(unitAt(image, at));
    }
    stretchEnd = std::max(stretchEnd, end);
    covered.nameStart[k] = static_cast<std::uint32_t>(stretchInText + (begin - stretchBegin) / 2);
  }
  return covered;
}

// Ranks of a text's suffixes by their first length_ code units, equal for equal prefixes and
// dense from 0, and the suffixes in order of rank. Doubling the length until every rank differs
// sorts the suffixes (Karp, Miller and Rosenberg): O(n) per doubling for n units of text.
class SuffixRanks {
 public:
  // Ranks by the first code unit. The text must not be empty.
  explicit SuffixRanks(const std::vector<std::uint16_t>& text) {
    const std::size_t size = text.size();
    rank_.assign(text.begin(), text.end());
    workspace_.resize(size);
    std::iota(workspace_.begin(), workspace_.end(), 0);
    const std::size_t unitRange = std::size_t{*std::max_element(text.begin(), text.end())} + 1;
    countingSort([&](std::uint32_t position) { return rank_[position]; }, unitRange, workspace_,
                 order_);
    renumber([&](std::uint32_t position) { return rank_[position]; });
  }

  std::uint32_t rankOf(std::uint32_t position) const { return rank_[position]; }
  // The position whose suffix has this rank, once every rank differs.
  std::uint32_t suffixAt(std::uint32_t rank) const { return order_[rank]; }
  bool allDistinct() const { return distinctRanks_ == rank_.size(); }

  // Ranks by twice the length: by the pair (rank at i, rank at i + length), the second 0 past
  // the end of the text.
  void doubleLength() {
    const std::size_t size = rank_.size();
    const std::uint64_t half = length_;
    // Sorted by the second rank: the positions with nothing half on, in order, then the others
    // in the order of the rank half on, which order_ holds.
    std::vector<std::uint32_t>& bySecond = workspace_;
    std::size_t filled = 0;
    for (std::uint64_t position = size > half ? size - half : 0; position < size; ++position) {
      bySecond[filled++] = static_cast<std::uint32_t>(position);
    }
    for (const std::uint32_t position : order_) {
      if (position >= half) bySecond[filled++] = static_cast<std::uint32_t>(position - half);
    }
    // Then stably by the first.
    countingSort([&](std::uint32_t position) { return rank_[position]; }, distinctRanks_, bySecond,
                 order_);
    const auto second = [&](std::uint32_t position) {
      return position + half < size ? rank_[position + half] + 1 : 0;
    };
    renumber(
        [&](std::uint32_t position) { return std::make_pair(rank_[position], second(position)); });
    length_ *= 2;
  }

  // The array that doubling works in, of one element per unit, for reuse once it is done.
  std::vector<std::uint32_t> releaseWorkspace() { return std::move(workspace_); }

 private:
  // New ranks, numbered densely along order_, which key sorts: equal keys get equal ranks.
  template <typename Key>
  void renumber(Key key) {
    std::vector<std::uint32_t>& newRank = workspace_;
    std::uint32_t current = 0;
    for (std::size_t r = 0; r < order_.size(); ++r) {
      if (r > 0 && key(order_[r]) != key(order_[r - 1])) ++current;
      newRank[order_[r]] = current;
    }
    rank_.swap(newRank);
    distinctRanks_ = std::size_t{current} + 1;
  }

  std::vector<std::uint32_t> rank_;   // rank_[position]
  std::vector<std::uint32_t> order_;  // positions, sorted by rank_
  // The text's arrays are the memory peak, so one more serves each step as its output in turn:
  // the positions by second rank, then the new ranks (swapped into rank_).
  std::vector<std::uint32_t> workspace_;
  std::uint64_t length_ = 1;
  std::size_t distinctRanks_ = 0;
};

// commonPrefix[r]: the code units that the suffixes of ranks r - 1 and r share; 0 for rank 0.
// One pass in position order (Kasai et al.), O(n): the suffix one unit on shares at least one
// unit less with its neighbour. Every rank must differ; commonPrefix comes in as any array, whose
// memory the result reuses.
std::vector<std::uint32_t> neighbourCommonPrefixes(const std::vector<std::uint16_t>& text,
                                                   const SuffixRanks& ranks,
                                                   std::vector<std::uint32_t> commonPrefix) {
  const std::size_t size = text.size();
  commonPrefix.assign(size, 0);
  for (std::size_t position = 0, shared = 0; position < size; ++position) {
    const std::uint32_t rank = ranks.rankOf(static_cast<std::uint32_t>(position));
    if (rank == 0) {
      shared = 0;
      continue;
    }
    const std::size_t before = ranks.suffixAt(rank - 1);
    while (position + shared < size && before + shared < size &&
           text[position + shared] == text[before + shared]) {
      ++shared;
    }
    commonPrefix[rank] = static_cast<std::uint32_t>(shared);
    if (shared > 0) --shared;
  }
  return commonPrefix;
}

// keys[k] for longNames[k]: (L << 32) | units, where L is the first rank of a suffix that
// begins with the name. That is the last rank at or before the name's own suffix whose common
// prefix with the one before is shorter than the name, found on a stack of ever longer prefixes.
std::vector<std::uint64_t> keysFromSuffixOrder(const std::vector<TextSpan>& names,
                                               const std::vector<std::uint32_t>& longNames,
                                               const CoveredText& covered, const SuffixRanks& ranks,
                                               const std::vector<std::uint32_t>& commonPrefix) {
  const auto suffixRank = [&](std::uint32_t k) { return ranks.rankOf(covered.nameStart[k]); };
  std::vector<std::uint32_t> byRank(longNames.size());
  std::iota(byRank.begin(), byRank.end(), 0);
  std::sort(byRank.begin(), byRank.end(),
            [&](std::uint32_t a, std::uint32_t b) { return suffixRank(a) < suffixRank(b); });

  std::vector<std::uint64_t> keys(longNames.size());
  // Ranks whose common prefixes grow from the bottom: every later rank with a shorter prefix
  // removed the ones above it, so the topmost shorter than a name is the last one before.
  std::vector<std::uint32_t> stack;
  std::uint32_t nextToPush = 0;
  for (const std::uint32_t k : byRank) {
    for (const std::uint32_t own = suffixRank(k); nextToPush <= own; ++nextToPush) {
      while (!stack.empty() && commonPrefix[stack.back()] >= commonPrefix[nextToPush]) {
        stack.pop_back();
      }
      stack.push_back(nextToPush);
    }
    const std::uint32_t units = names[longNames[k]].units;
    // The bottom's prefix is 0 (rank 0), shorter than any long name.
    const auto longer = std::partition_point(
        stack.begin(), stack.end(), [&](std::uint32_t rank) { return commonPrefix[rank] < units; });
    keys[k] = (std::uint64_t{*(longer - 1)} << 32) | units;
  }
  return keys;
}

// Order keys of the long names at the positions longNames, keys[k] for longNames[k]: they
// compare as the names do and are equal exactly when the names are, since the suffixes that
// begin with a name lie together in the sorted order, and one name's run holds another's when
// it is a prefix of it. Every name must lie within the image and be at least one unit long.
// Costs O(n log n) for the n units that the names cover.
std::vector<std::uint64_t> longNameKeys(const SchemaImage& image,
                                        const std::vector<TextSpan>& names,
                                        const std::vector<std::uint32_t>& longNames) {
  if (longNames.empty()) return {};
  const CoveredText covered = coverLongNames(image, names, longNames);
  SuffixRanks ranks(covered.units);
  while (!ranks.allDistinct()) ranks.doubleLength();
  const std::vector<std::uint32_t> commonPrefix =
      neighbourCommonPrefixes(covered.units, ranks, ranks.releaseWorkspace());
  return keysFromSuffixOrder(names, longNames, covered, ranks, commonPrefix);
}

// ---- Short names: sorted by their units in groups ----

// Puts names given by index into code-unit order by comparing their units, and tells which are
// equal. Names in a group share their first depth units; a group is cut by the next 8 units (4
// when one of them is above 0xFF) packed into one number, after skipping the units all of it
// shares, until it is small enough to sort by comparison. Only a few units of each name are read
// per step, from an array of indices, so no step follows pointers between heap nodes.
class UnitSorter {
 public:
  // Every name must lie within the image.
  UnitSorter(const SchemaImage& image, const std::vector<TextSpan>& names)
      : bytes_(image.data()), names_(names) {}

  // Sorts indices by the names they give; sameAsBefore[k] tells whether indices[k] names what
  // indices[k - 1] does.
  void sort(std::vector<std::uint32_t>& indices, std::vector<bool>& sameAsBefore) {
    indices_ = &indices;
    sameAsBefore_ = &sameAsBefore;
    sameAsBefore.assign(indices.size(), false);
    if (indices.empty()) return;
    pending_.push_back({0, indices.size(), 0});
    while (!pending_.empty()) {
      Group group = pending_.back();
      pending_.pop_back();
      if (narrow(group)) cutByNextUnits(group);
    }
  }

 private:
  struct Group {
    std::size_t begin;
    std::size_t end;
    std::uint32_t depth;  // units that every name of the group shares, and has at least
  };
  // A name's next units packed into one number, and the name's index.
  using Packed = std::pair<std::uint64_t, std::uint32_t>;

  static constexpr std::size_t kByComparison = 24;
  static constexpr std::size_t kRadixFrom = 256;
  static constexpr std::size_t kCacheResident = std::size_t{1} << 15;
  // Names of a group lie anywhere in the image once it has been cut: each pass over one fetches
  // the units of the names a few places on while it reads these.
  static constexpr std::size_t kFetchAhead = 32;

  void prefetch(std::size_t k, std::size_t end, std::uint32_t depth) const {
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

  std::uint32_t units(std::uint32_t name) const { return names_[name].units; }
  std::uint16_t unit(std::uint32_t name, std::uint32_t at) const {
    const std::uint8_t* p = bytes_ + names_[name].position + 2 * std::size_t{at};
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

  // Takes off the group what needs no cut: sorts a small group whole, puts first the names that
  // end at depth, and moves depth past the units that all names share. True when at least two
  // names are left that do not all share their next unit.
  bool narrow(Group& group) {
    for (;;) {
      const std::size_t size = group.end - group.begin;
      if (size < 2) return false;
      if (size <= kByComparison) {
        sortByComparison(group);
        return false;
      }
      if (takeEnded(group)) continue;
      const std::uint32_t shared = sharedUnits(group);
      if (shared == 0) return true;
      group.depth += shared;
    }
  }

  void sortByComparison(const Group& group) {
    std::vector<std::uint32_t>& indices = *indices_;
    std::vector<bool>& same = *sameAsBefore_;
    std::sort(indices.begin() + group.begin, indices.begin() + group.end,
              [&](std::uint32_t a, std::uint32_t b) { return compare(a, b, group.depth) < 0; });
    for (std::size_t k = group.begin + 1; k < group.end; ++k) {
      same[k] = compare(indices[k - 1], indices[k], group.depth) == 0;
    }
  }

  // Names that end by depth agree with every other name up to their end, so they come first,
  // shortest first, and are equal exactly when equally long. Whether there were any.
  bool takeEnded(Group& group) {
    std::vector<std::uint32_t>& indices = *indices_;
    std::vector<bool>& same = *sameAsBefore_;
    const auto begin = indices.begin() + group.begin;
    const auto ended = std::partition(begin, indices.begin() + group.end,
                                      [&](std::uint32_t i) { return units(i) <= group.depth; });
    const auto endedCount = static_cast<std::size_t>(ended - begin);
    if (endedCount == 0) return false;
    std::sort(begin, ended, [&](std::uint32_t a, std::uint32_t b) { return units(a) < units(b); });
    for (std::size_t k = group.begin + 1; k < group.begin + endedCount; ++k) {
      same[k] = units(indices[k - 1]) == units(indices[k]);
    }
    group.begin += endedCount;
    return true;
  }

  // The units that every name of the group shares beyond depth, in one pass, not one per cut.
  // No name of the group may end by depth.
  std::uint32_t sharedUnits(const Group& group) const {
    const std::vector<std::uint32_t>& indices = *indices_;
    const std::uint32_t lead = indices[group.begin];
    std::uint32_t shared = units(lead) - group.depth;
    for (std::size_t k = group.begin + 1; k < group.end && shared > 0; ++k) {
      prefetch(k, group.end, group.depth);
      const std::uint32_t other = indices[k];
      shared = std::min(shared, units(other) - group.depth);
      std::uint32_t match = 0;
      while (match < shared &&
             unit(lead, group.depth + match) == unit(other, group.depth + match)) {
        ++match;
      }
      shared = match;
    }
    return shared;
  }

  // count units of a name from depth on, bits each, the first in the highest bits, missing ones
  // 0; seen gathers every unit's bits, to tell whether they fit.
  std::uint64_t pack(std::uint32_t name, std::uint32_t depth, std::uint32_t count, unsigned bits,
                     std::uint16_t& seen) const {
    std::uint64_t packed = 0;
    const std::uint32_t available = units(name) - depth;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint16_t value = k < available ? unit(name, depth + k) : 0;
      seen |= value;
      packed = (packed << bits) | value;
    }
    return packed;
  }

  // packed_: the group's names, each with count units from depth on, bits each.
  void packGroup(const Group& group, std::uint32_t count, unsigned bits, std::uint16_t& seen) {
    const std::vector<std::uint32_t>& indices = *indices_;
    packed_.clear();
    for (std::size_t k = group.begin; k < group.end; ++k) {
      prefetch(k, group.end, group.depth);
      packed_.emplace_back(pack(indices[k], group.depth, count, bits, seen), indices[k]);
    }
  }

  // Sorts the group by its next units, packed, and queues each run of equal numbers as a group
  // that many units deeper.
  void cutByNextUnits(const Group& group) {
    // Names are mostly of units up to 0xFF, and then eight of them fit one number.
    std::uint16_t seen = 0;
    std::uint32_t step = 8;
    packGroup(group, step, 8, seen);
    if (seen > 0xFF) {
      step = 4;
      packGroup(group, step, 16, seen);
    }
    sortPacked(0, packed_.size());
    std::vector<std::uint32_t>& indices = *indices_;
    for (std::size_t k = 0; k < packed_.size(); ++k) indices[group.begin + k] = packed_[k].second;
    for (std::size_t k = 0; k < packed_.size();) {
      std::size_t stop = k + 1;
      while (stop < packed_.size() && packed_[stop].first == packed_[k].first) ++stop;
      if (stop - k > 1) {
        pending_.push_back({group.begin + k, group.begin + stop, group.depth + step});
      }
      k = stop;
    }
  }

  // packed_[begin, end) in order of the numbers, by their bytes, skipping the bytes that are the
  // same throughout, as the units that names share mostly are. A large range is first cut by
  // its highest varying byte, so that the passes over the lower ones stay within the cache.
  void sortPacked(std::size_t begin, std::size_t end) {
    if (end - begin < kRadixFrom) {
      std::sort(packed_.begin() + static_cast<std::ptrdiff_t>(begin),
                packed_.begin() + static_cast<std::ptrdiff_t>(end));
      return;
    }
    std::uint64_t all = ~std::uint64_t{0};
    std::uint64_t any = 0;
    for (std::size_t k = begin; k < end; ++k) {
      all &= packed_[k].first;
      any |= packed_[k].first;
    }
    const std::uint64_t varying = all ^ any;
    if (varying == 0) return;
    radixSpare_.resize(packed_.size());
    if (end - begin > kCacheResident) {
      cutByHighestByte(begin, end, varying);
    } else {
      sortByVaryingBytes(begin, end, varying);
    }
  }

  // next[b]: where entries whose byte at shift is b start, in from's count entries sorted by it.
  static void byteStarts(const Packed* from, std::size_t count, unsigned shift,
                         std::size_t (&next)[257]) {
    std::fill(next, next + 257, 0);
    for (std::size_t k = 0; k < count; ++k) ++next[((from[k].first >> shift) & 0xFF) + 1];
    std::partial_sum(next, next + 257, next);
  }

  void cutByHighestByte(std::size_t begin, std::size_t end, std::uint64_t varying) {
    unsigned shift = 56;
    while (((varying >> shift) & 0xFF) == 0) shift -= 8;
    Packed* const range = packed_.data() + begin;
    Packed* const spare = radixSpare_.data() + begin;
    const std::size_t count = end - begin;
    std::size_t next[257];
    byteStarts(range, count, shift, next);
    std::size_t bounds[257];
    std::copy(next, next + 257, bounds);
    for (std::size_t k = 0; k < count; ++k)
      spare[next[(range[k].first >> shift) & 0xFF]++] = range[k];
    std::copy(spare, spare + count, range);
    for (std::size_t b = 0; b < 256; ++b) sortPacked(begin + bounds[b], begin + bounds[b + 1]);
  }

  // Least significant byte first, one stable pass per varying byte.
  void sortByVaryingBytes(std::size_t begin, std::size_t end, std::uint64_t varying) {
    Packed* from = packed_.data() + begin;
    Packed* to = radixSpare_.data() + begin;
    const std::size_t count = end - begin;
    std::size_t next[257];
    for (unsigned shift = 0; shift < 64; shift += 8) {
      if (((varying >> shift) & 0xFF) == 0) continue;
      byteStarts(from, count, shift, next);
      for (std::size_t k = 0; k < count; ++k) to[next[(from[k].first >> shift) & 0xFF]++] = from[k];
      std::swap(from, to);
    }
    if (from != packed_.data() + begin) std::copy(from, from + count, packed_.data() + begin);
  }

  const std::uint8_t* bytes_;
  const std::vector<TextSpan>& names_;
  std::vector<std::uint32_t>* indices_ = nullptr;
  std::vector<bool>* sameAsBefore_ = nullptr;
  std::vector<Group> pending_;  // groups still to sort
  std::vector<Packed> packed_;  // the group being cut
  std::vector<Packed> radixSpare_;
};

// ---- Both together ----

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
                   std::vector<NameId>& ids, NameRecords& table,
                   std::uint32_t comparedDirectlyBelow) {
  // An empty name is always short: the long ones need a unit to rank.
  const std::uint32_t shortBelow = std::max<std::uint32_t>(comparedDirectlyBelow, 1);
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
  // Equal names are all short or all long and sort next to each other, so nothing of the other
  // list is ever taken between them.
  std::vector<std::uint32_t> place(names.size());
  std::uint32_t distinct = 0;
  std::size_t nextShort = 0;
  std::size_t nextLong = 0;
  while (nextShort < shortNames.size() || nextLong < longOrder.size()) {
    const bool takeShort =
        nextLong == longOrder.size() ||
        (nextShort < shortNames.size() &&
         shortBefore(image, names[shortNames[nextShort]], names[longNames[longOrder[nextLong]]]));
    if (takeShort) {
      if (nextShort == 0 || !shortSame[nextShort]) ++distinct;
      place[shortNames[nextShort++]] = distinct - 1;
    } else {
      if (nextLong == 0 || longKeys[longOrder[nextLong]] != longKeys[longOrder[nextLong - 1]]) {
        ++distinct;
      }
      place[longNames[longOrder[nextLong++]]] = distinct - 1;
    }
  }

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
