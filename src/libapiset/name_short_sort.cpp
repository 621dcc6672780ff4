#include "libapiset/name_short_sort.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <utility>

#include "apiset/little_endian.h"

namespace apiset {

namespace {

// Puts names given by index into code-unit order by comparing their units, and tells which are
// equal. Names in a group share their first depth units; a group is cut by the next 8 units (4
// when one of them is above 0xFF) packed into one number, after skipping the units all of it
// shares, until it is small enough to sort by comparison. Only a few units of each name are read
// per step, from an array of indices, so no step follows pointers between heap nodes.
class UnitSorter {
 public:
  // Every name must lie within the image. Its arrays come from options.memory.
  UnitSorter(ImageBytes image, ListView<TextSpan> names, const DecodeOptions& options)
      : bytes_(image.data()),
        fetch_(image.size() >= kFetchedFrom),
        names_(names),
        packed_(options.memory),
        spare_(WorkAllocator<Packed>(options.memory)) {}

  // Sorts indices by the names they give; sameAsBefore[k] tells whether indices[k] names what
  // indices[k - 1] does.
  void sort(WorkVector<std::uint32_t>& indices, WorkVector<bool>& sameAsBefore) {
    indices_ = &indices;
    sameAsBefore_ = &sameAsBefore;
    sameAsBefore.assign(indices.size(), false);
    if (indices.empty() || inOrderAlready()) return;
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
  // A name's next units packed into one number, and the name's index; made unset.
  struct Packed {
    std::uint64_t key;
    std::uint32_t name;
    bool operator<(const Packed& other) const {
      return key != other.key ? key < other.key : name < other.name;
    }
  };

  // Groups of up to this many names are sorted by comparing units.
  static constexpr std::size_t kByComparison = 24;
  // Fewer packed numbers than this are sorted by comparison, more by their bytes: below it the
  // passes over every varying byte, seven for the names of a real table, cost more than comparing.
  static constexpr std::size_t kRadixFrom = 4096;
  // More packed numbers than this are first cut by their highest varying byte.
  static constexpr std::size_t kCacheResident = std::size_t{1} << 15;
  // Names of a group lie anywhere in the image once it has been cut: each pass over one fetches
  // the units of the names a few places on while it reads these.
  static constexpr std::size_t kFetchAhead = 32;
  // A smaller image lies in the cache already, where the fetches would only cost.
  static constexpr std::size_t kFetchedFrom = std::size_t{1} << 20;

  void prefetch(std::size_t k, std::size_t end, std::uint32_t depth) const {
#if defined(__GNUC__)
    if (fetch_ && k + kFetchAhead < end) {
      __builtin_prefetch(bytes_ + names_[(*indices_)[k + kFetchAhead]].position + 2 * depth);
    }
#else
    (void)k;
    (void)end;
    (void)depth;
#endif
  }

  // Tables are mostly written in name order, which one pass over neighbours confirms; a table
  // that is not mostly shows it within its first few names. Either way each step compares units
  // that a sort would compare too. sameAsBefore is left all false where the order fails.
  bool inOrderAlready() {
    const WorkVector<std::uint32_t>& indices = *indices_;
    WorkVector<bool>& same = *sameAsBefore_;
    for (std::size_t k = 1; k < indices.size(); ++k) {
      const int order = compare(indices[k - 1], indices[k], 0);
      if (order > 0) {
        std::fill(same.begin(), same.begin() + static_cast<std::ptrdiff_t>(k), false);
        return false;
      }
      same[k] = order == 0;
    }
    return true;
  }

  std::uint32_t units(std::uint32_t name) const { return names_[name].units; }
  std::uint16_t unit(std::uint32_t name, std::uint32_t at) const {
    return loadU16(bytes_ + names_[name].position + 2 * std::size_t{at});
  }
  // How many units from depth on, up to most, names a and b share, which must both have them.
  // Units are equal exactly when their bytes are, so four at a time are compared as 8 bytes.
  std::uint32_t sharedFrom(std::uint32_t a, std::uint32_t b, std::uint32_t depth,
                           std::uint32_t most) const {
    const std::uint8_t* const x = bytes_ + names_[a].position + 2 * std::size_t{depth};
    const std::uint8_t* const y = bytes_ + names_[b].position + 2 * std::size_t{depth};
    std::uint32_t match = 0;
    while (most - match >= 4 && std::memcmp(x + 2 * match, y + 2 * match, 8) == 0) match += 4;
    while (match < most && x[2 * match] == y[2 * match] && x[2 * match + 1] == y[2 * match + 1]) {
      ++match;
    }
    return match;
  }

  // Code units from depth on, as numbers, shorter names first.
  int compare(std::uint32_t a, std::uint32_t b, std::uint32_t depth) const {
    const std::uint32_t common = std::min(units(a), units(b));
    // A group cut by packed units can hold names that end before its depth, whose missing units
    // packed as 0: they agree with the others as far as they go.
    const std::uint32_t at =
        common > depth ? depth + sharedFrom(a, b, depth, common - depth) : common;
    if (at < common) return unit(a, at) < unit(b, at) ? -1 : 1;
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
    WorkVector<std::uint32_t>& indices = *indices_;
    WorkVector<bool>& same = *sameAsBefore_;
    std::sort(indices.begin() + group.begin, indices.begin() + group.end,
              [&](std::uint32_t a, std::uint32_t b) { return compare(a, b, group.depth) < 0; });
    for (std::size_t k = group.begin + 1; k < group.end; ++k) {
      same[k] = compare(indices[k - 1], indices[k], group.depth) == 0;
    }
  }

  // Names that end by depth agree with every other name up to their end, so they come first,
  // shortest first, and are equal exactly when equally long. Whether there were any.
  bool takeEnded(Group& group) {
    WorkVector<std::uint32_t>& indices = *indices_;
    WorkVector<bool>& same = *sameAsBefore_;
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
    const WorkVector<std::uint32_t>& indices = *indices_;
    const std::uint32_t lead = indices[group.begin];
    std::uint32_t shared = units(lead) - group.depth;
    for (std::size_t k = group.begin + 1; k < group.end && shared > 0; ++k) {
      prefetch(k, group.end, group.depth);
      const std::uint32_t other = indices[k];
      shared = sharedFrom(lead, other, group.depth, std::min(shared, units(other) - group.depth));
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

  // packed_[k - group.begin] for k in [from, to) of the group.
  void packRange(const Group& group, std::size_t from, std::size_t to, std::uint32_t count,
                 unsigned bits, std::uint16_t& seen) const {
    const WorkVector<std::uint32_t>& indices = *indices_;
    for (std::size_t k = from; k < to; ++k) {
      prefetch(k, group.end, group.depth);
      packed_[k - group.begin] = {pack(indices[k], group.depth, count, bits, seen), indices[k]};
    }
  }

  // packed_: the group's names, each with count units from depth on, bits each.
  void packGroup(const Group& group, std::uint32_t count, unsigned bits, std::uint16_t& seen) {
    const std::size_t size = group.end - group.begin;
    // The first group is the largest, and holds every later one: room for it once, left unset
    // until it is packed.
    if (size > packed_.size()) packed_.assignUnset(size);
    packedCount_ = size;
    // The units' bits gathered in a local, which the compiler keeps in a register.
    std::uint16_t units = 0;
    packRange(group, group.begin, group.end, count, bits, units);
    seen |= units;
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
    const std::size_t size = packedCount_;
    sortPacked(0, size);
    WorkVector<std::uint32_t>& indices = *indices_;
    for (std::size_t k = 0; k < size; ++k) indices[group.begin + k] = packed_[k].name;
    for (std::size_t k = 0; k < size;) {
      std::size_t stop = k + 1;
      while (stop < size && packed_[stop].key == packed_[k].key) ++stop;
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
      std::sort(packed_.get() + begin, packed_.get() + end);
      return;
    }
    std::uint64_t all = ~std::uint64_t{0};
    std::uint64_t any = 0;
    for (std::size_t k = begin; k < end; ++k) {
      all &= packed_[k].key;
      any |= packed_[k].key;
    }
    const std::uint64_t varying = all ^ any;
    if (varying == 0) return;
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
    for (std::size_t k = 0; k < count; ++k) ++next[((from[k].key >> shift) & 0xFF) + 1];
    std::partial_sum(next, next + 257, next);
  }

  // One pass by the highest varying byte, then each of the 256 parts on its own. The pass moves
  // entries within the range, each straight to its part (American flag sort), so that no spare
  // array as large as the range is needed: the spare serves only ranges that fit the cache.
  void cutByHighestByte(std::size_t begin, std::size_t end, std::uint64_t varying) {
    unsigned shift = 56;
    while (((varying >> shift) & 0xFF) == 0) shift -= 8;
    Packed* const range = packed_.get() + begin;
    const std::size_t count = end - begin;
    std::size_t next[257];
    byteStarts(range, count, shift, next);
    std::size_t bounds[257];
    std::copy(next, next + 257, bounds);
    for (std::size_t b = 0; b < 256; ++b) {
      while (next[b] < bounds[b + 1]) {
        Packed moving = range[next[b]];
        for (std::size_t to = (moving.key >> shift) & 0xFF; to != b;
             to = (moving.key >> shift) & 0xFF) {
          std::swap(moving, range[next[to]++]);
        }
        range[next[b]++] = moving;
      }
    }
    for (std::size_t b = 0; b < 256; ++b) sortPacked(begin + bounds[b], begin + bounds[b + 1]);
  }

  // Least significant byte first, one stable pass per varying byte. Every byte is counted in one
  // pass before them: a stable pass leaves the counts of each byte as they were, and the eight
  // counts of a number go to eight tables, so they do not wait on one another as the counts of
  // one byte, often the same, would.
  void sortByVaryingBytes(std::size_t begin, std::size_t end, std::uint64_t varying) {
    const std::size_t count = end - begin;
    if (spare_.size() < count) spare_.resize(count);
    Packed* from = packed_.get() + begin;
    Packed* to = spare_.data();
    std::uint32_t starts[8][256] = {};
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint64_t key = from[k].key;
      for (unsigned b = 0; b < 8; ++b) ++starts[b][(key >> (8 * b)) & 0xFF];
    }
    for (unsigned shift = 0; shift < 64; shift += 8) {
      if (((varying >> shift) & 0xFF) == 0) continue;
      std::uint32_t(&next)[256] = starts[shift / 8];
      std::uint32_t sum = 0;
      for (std::uint32_t& start : next) sum += std::exchange(start, sum);
      for (std::size_t k = 0; k < count; ++k) to[next[(from[k].key >> shift) & 0xFF]++] = from[k];
      std::swap(from, to);
    }
    if (from != packed_.get() + begin) std::copy(from, from + count, packed_.get() + begin);
  }

  const std::uint8_t* bytes_;
  const bool fetch_;  // whether the passes fetch names ahead
  const ListView<TextSpan> names_;
  WorkVector<std::uint32_t>* indices_ = nullptr;
  WorkVector<bool>* sameAsBefore_ = nullptr;
  std::vector<Group> pending_;   // groups still to sort
  UnsetArray<Packed> packed_;    // the group being cut
  std::size_t packedCount_ = 0;  // of packed_
  WorkVector<Packed> spare_;     // of the passes by the lower bytes
};

}  // namespace

void sortByUnits(ImageBytes image, ListView<TextSpan> names, WorkVector<std::uint32_t>& indices,
                 WorkVector<bool>& sameAsBefore, const DecodeOptions& options) {
  UnitSorter(image, names, options).sort(indices, sameAsBefore);
}

}  // namespace apiset
