#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "libapiset/apiset_types.h"

namespace apiset {

// Byte offset of a name from the namespace base -> the name first recorded at that offset, as
// one sorted array: a map of a node per API set costs more to fill, search and free than the rest
// of resolution. Records come in table order, where offsets usually ascend; records out of order
// are put in order, the first of each offset kept, at the first look-up after them.
class NameOffsetIndex {
 public:
  using value_type = std::pair<std::uint32_t, NameId>;

  NameOffsetIndex() = default;

  // Entry k's name recorded at its offset from base, for every k, as emplace would record them.
  // Names whose offsets ascend, as a table written in order lays them out, are the sorted array
  // already and are read where they lie: nothing is copied, and a chain of a million aliases
  // faults in 8 MB less.
  static NameOffsetIndex ofNames(ListView<TextSpan> names, std::uint32_t base) {
    NameOffsetIndex index;
    bool ascending = true;
    for (std::size_t k = 1; k < names.size() && ascending; ++k) {
      ascending = names[k - 1].position < names[k].position;
    }
    if (ascending) {
      index.names_ = names.begin();
      index.namesSize_ = names.size();
      index.base_ = base;
      return index;
    }
    index.reserve(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
      index.emplace(names[k].position - base, static_cast<NameId>(k));
    }
    return index;
  }

  // Records id at offset, unless an earlier record holds offset.
  void emplace(std::uint32_t offset, NameId id) {
    takeNames();
    if (!records_.empty() && offset <= records_.back().first) sorted_ = false;
    records_.emplace_back(offset, id);
  }

  // Room for count records, so that filing them copies none on the way.
  void reserve(std::size_t count) { records_.reserve(count); }

  static constexpr NameId kNoName = ~NameId{0};

  // found[k]: the name recorded at offsets[k], or kNoName; offsets is any list of uint32_t with
  // size() and [k]. Offsets in ascending order, as aliases that refer to entries further on in a
  // table written in order give them, are found in one walk along the records. Otherwise
  // bisections of one array all take the same steps, so those of several offsets go in lockstep,
  // each step a choice of value and not a branch: their loads overlap, where one bisection alone
  // waits on each load in turn, and no step is mispredicted however the offsets fall.
  template <class Offsets>
  void findEach(const Offsets& offsets, std::vector<NameId>& found) const {
    findIn(offsets, found);
  }
  void findEach(const std::vector<std::uint32_t>& offsets, std::vector<NameId>& found) const {
    findIn(offsets, found);
  }

 private:
  // Record k of the sorted array, of the names read in place or of the records.
  struct OfNames {
    const TextSpan* names;
    std::size_t count;
    std::uint32_t base;
    std::size_t size() const { return count; }
    std::uint32_t offset(std::size_t k) const { return names[k].position - base; }
    NameId id(std::size_t k) const { return static_cast<NameId>(k); }
  };
  struct OfRecords {
    const std::vector<value_type>& records;
    std::size_t size() const { return records.size(); }
    std::uint32_t offset(std::size_t k) const { return records[k].first; }
    NameId id(std::size_t k) const { return records[k].second; }
  };

  template <class Offsets>
  void findIn(const Offsets& offsets, std::vector<NameId>& found) const {
    if (names_ != nullptr) {
      findAmong(OfNames{names_, namesSize_, base_}, offsets, found);
    } else {
      settle();
      findAmong(OfRecords{records_}, offsets, found);
    }
  }

  template <class Records, class Offsets>
  static void findAmong(const Records& records, const Offsets& offsets,
                        std::vector<NameId>& found) {
    found.assign(offsets.size(), kNoName);
    const std::size_t count = records.size();
    if (count == 0) return;
    if (ascending(offsets)) {
      std::size_t at = 0;
      for (std::size_t k = 0; k < offsets.size(); ++k) {
        const std::uint32_t key = offsets[k];
        while (at < count && records.offset(at) < key) ++at;
        if (at == count) break;
        if (records.offset(at) == key) found[k] = records.id(at);
      }
      return;
    }
    constexpr std::size_t kLanes = 16;
    for (std::size_t start = 0; start < offsets.size(); start += kLanes) {
      const std::size_t lanes = std::min(kLanes, offsets.size() - start);
      std::uint32_t key[kLanes] = {};
      for (std::size_t lane = 0; lane < lanes; ++lane) key[lane] = offsets[start + lane];
      // In each lane the first record not below its key lies in [first, first + size].
      std::size_t first[kLanes] = {};
      for (std::size_t size = count; size > 1;) {
        const std::size_t half = size / 2;
        for (std::size_t lane = 0; lane < lanes; ++lane) {
          first[lane] += records.offset(first[lane] + half - 1) < key[lane] ? half : 0;
        }
        size -= half;
      }
      for (std::size_t lane = 0; lane < lanes; ++lane) {
        const std::size_t at = first[lane] + (records.offset(first[lane]) < key[lane] ? 1 : 0);
        if (at < count && records.offset(at) == key[lane]) found[start + lane] = records.id(at);
      }
    }
  }

  template <class Offsets>
  static bool ascending(const Offsets& offsets) {
    for (std::size_t k = 1; k < offsets.size(); ++k) {
      if (offsets[k] < offsets[k - 1]) return false;
    }
    return true;
  }

  void settle() const {
    if (sorted_) return;
    std::stable_sort(records_.begin(), records_.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
    records_.erase(
        std::unique(records_.begin(), records_.end(),
                    [](const value_type& a, const value_type& b) { return a.first == b.first; }),
        records_.end());
    sorted_ = true;
  }

  // Names read in place become records before another is added after them.
  void takeNames() {
    if (names_ == nullptr) return;
    const OfNames names{names_, namesSize_, base_};
    records_.reserve(names.size() + 1);
    for (std::size_t k = 0; k < names.size(); ++k)
      records_.emplace_back(names.offset(k), names.id(k));
    names_ = nullptr;
    namesSize_ = 0;
  }

  // Sorting on demand changes no look-up's result, so look-ups stay const.
  mutable std::vector<value_type> records_;
  mutable bool sorted_ = true;
  const TextSpan* names_ = nullptr;  // the names read in place, in place of records_
  std::size_t namesSize_ = 0;
  std::uint32_t base_ = 0;
};

}  // namespace apiset
