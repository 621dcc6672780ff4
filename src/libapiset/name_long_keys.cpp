#include "libapiset/name_long_keys.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

#include "libapiset/image_reader.h"

// A key is (L << 32) | units, where L is the first place in the sorted order of the text's
// suffixes of a suffix that begins with the name. The suffixes that begin with a name lie
// together in that order, and one name's run holds another's when it is a prefix of it.

namespace apiset {

namespace {

// Stable counting sort: from's positions, in order by key(position), written to to. Every key
// is below range. Kept out of line: inlined into the doubling, the whole program took about 6 %
// longer on a text of 50,000,000 units.
template <typename Key>
[[gnu::noinline]] void countingSort(Key key, std::size_t range,
                                    const std::vector<std::uint32_t>& from,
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
CoveredText coverLongNames(ImageBytes image, ListView<TextSpan> names,
                           ListView<std::uint32_t> longNames) {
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
      covered.units.push_back(loadU16(image.data() + at));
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
    // By the low byte, then stably by the high one: a counter per byte value rather than per
    // unit value, of which there can be 65,536 for a text of a few units.
    const std::size_t highest = *std::max_element(text.begin(), text.end());
    const auto unit = [&](std::uint32_t position) { return rank_[position]; };
    if (highest <= 0xFF) {
      countingSort(unit, highest + 1, workspace_, order_);
    } else {
      countingSort([&](std::uint32_t position) { return unit(position) & 0xFF; }, 0x100, workspace_,
                   order_);
      countingSort([&](std::uint32_t position) { return unit(position) >> 8; }, (highest >> 8) + 1,
                   order_, workspace_);
      order_.swap(workspace_);
    }
    renumber(unit);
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
// One pass in position order (Kasai et al.), O(n): the suffix one unit on shares with the suffix
// before it at least one unit fewer than this one did. Every rank must differ; commonPrefix comes
// in as any array, whose memory the result reuses.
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
std::vector<std::uint64_t> keysFromSuffixOrder(ListView<TextSpan> names,
                                               ListView<std::uint32_t> longNames,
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

}  // namespace

std::vector<std::uint64_t> longNameKeys(ImageBytes image, ListView<TextSpan> names,
                                        ListView<std::uint32_t> longNames) {
  if (longNames.empty()) return {};
  const CoveredText covered = coverLongNames(image, names, longNames);
  SuffixRanks ranks(covered.units);
  while (!ranks.allDistinct()) ranks.doubleLength();
  const std::vector<std::uint32_t> commonPrefix =
      neighbourCommonPrefixes(covered.units, ranks, ranks.releaseWorkspace());
  return keysFromSuffixOrder(names, longNames, covered, ranks, commonPrefix);
}

}  // namespace apiset
