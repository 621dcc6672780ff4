#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace apiset {

// UTF-16 code units as they stand in the schema. char16_t is unsigned, so std::u16string's
// ordering compares code units as unsigned 16-bit numbers, the shorter prefix first.
using Utf16String = std::u16string;

// API set name -> host module name, in code-unit order of the names: the loaded table.
using ApiSetMap = std::map<Utf16String, Utf16String>;

// The whole schema file. Its length always fits an unsigned 32-bit count.
using SchemaImage = std::vector<std::uint8_t>;

// Where a string of the schema lies: units UTF-16LE code units from a byte position of the image.
// Names may overlap one another, so a small image can hold many long ones; loading keeps them in
// place, and only the report reads them.
struct TextSpan {
  std::uint32_t position = 0;
  std::uint32_t units = 0;
};

// Names equal code unit for code unit share one id; ids are dense from 0.
using NameId = std::uint32_t;

// One distinct API set name: where it first occurs, and its host once it has one. A name keeps
// the first host it receives. order is the name's place in code-unit order among the names that
// were told apart together (identifyNames), so a table built by one call is put in order by
// placing each name at its order, without comparing names again.
struct NameRecord {
  TextSpan name;
  std::optional<TextSpan> host;
  std::uint32_t order = 0;
};

// NameId -> that name's record: the table while it is being loaded, in no order.
using NameRecords = std::vector<NameRecord>;

// One line of the loaded table: an API set name and its host, both left where they lie.
struct TableLine {
  TextSpan name;
  TextSpan host;
};

// The loaded table: the schema image, and a line per API set in code-unit order of the names,
// whose strings lie in that image. Nothing is copied out of the image before it is written.
struct ApiSetTable {
  SchemaImage image;
  std::vector<TableLine> lines;
};

// Byte offset of a name from the namespace base -> the name first recorded at that offset, as
// one sorted array: a map of a node per API set costs more to fill, search and free than the rest
// of resolution. Records come in table order, where offsets usually ascend; records out of order
// are put in order, the first of each offset kept, at the first look-up after them.
class NameOffsetIndex {
 public:
  using value_type = std::pair<std::uint32_t, NameId>;
  using const_iterator = std::vector<value_type>::const_iterator;

  // Records id at offset, unless an earlier record holds offset.
  void emplace(std::uint32_t offset, NameId id) {
    if (!records_.empty() && offset <= records_.back().first) sorted_ = false;
    records_.emplace_back(offset, id);
  }

  // The record of offset, or end().
  const_iterator find(std::uint32_t offset) const {
    settle();
    const auto found = std::lower_bound(
        records_.begin(), records_.end(), offset,
        [](const value_type& record, std::uint32_t key) { return record.first < key; });
    return found != records_.end() && found->first == offset ? found : records_.end();
  }

  std::size_t count(std::uint32_t offset) const { return find(offset) != records_.end() ? 1 : 0; }

  static constexpr NameId kNoName = ~NameId{0};

  // found[k]: the name recorded at offsets[k], or kNoName. Bisections of one array all take the
  // same steps, so those of several offsets go in lockstep, each step a choice of value and not
  // a branch: their loads overlap, where one bisection alone waits on each load in turn, and no
  // step is mispredicted however the offsets fall.
  void findEach(const std::vector<std::uint32_t>& offsets, std::vector<NameId>& found) const {
    settle();
    found.assign(offsets.size(), kNoName);
    if (records_.empty()) return;
    constexpr std::size_t kLanes = 16;
    for (std::size_t start = 0; start < offsets.size(); start += kLanes) {
      const std::uint32_t* const key = offsets.data() + start;
      const std::size_t lanes = std::min(kLanes, offsets.size() - start);
      // In each lane the first record not below its key lies in [first, first + size].
      std::size_t first[kLanes] = {};
      for (std::size_t size = records_.size(); size > 1;) {
        const std::size_t half = size / 2;
        for (std::size_t lane = 0; lane < lanes; ++lane) {
          first[lane] += records_[first[lane] + half - 1].first < key[lane] ? half : 0;
        }
        size -= half;
      }
      for (std::size_t lane = 0; lane < lanes; ++lane) {
        const std::size_t at = first[lane] + (records_[first[lane]].first < key[lane] ? 1 : 0);
        if (at < records_.size() && records_[at].first == key[lane]) {
          found[start + lane] = records_[at].second;
        }
      }
    }
  }

  // The records in ascending order of offset.
  const_iterator begin() const {
    settle();
    return records_.begin();
  }
  const_iterator end() const {
    settle();
    return records_.end();
  }

 private:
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

  // Sorting on demand changes no look-up's result, so look-ups stay const.
  mutable std::vector<value_type> records_;
  mutable bool sorted_ = true;
};

// An alias waiting for the host of the API set whose name offset it refers to.
struct DeferredEntry {
  NameId name = 0;
  std::uint32_t refNameOffset = 0;
};

using DeferredQueue = std::deque<DeferredEntry>;

}  // namespace apiset
