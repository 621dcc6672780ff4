#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "libapiset/apiset_types.h"

namespace apiset::model {

// What decoding hands to resolution: the name offsets, every name with the single-value API
// sets' hosts, and the aliases. Resolution never reads the image, so each string needs only a
// place of its own, by which hosts are told apart.
struct QueueCase {
  NameOffsetIndex index;
  NameRecords names;
  Aliases queue;
};

// Where the generator takes its choices from: a byte string, one byte per choice and zeros once
// it is used up, so that every string builds a case; or a seeded std::mt19937, whose output the
// standard fixes, unlike that of its distributions, so a seed builds the same case everywhere.
class ChoiceSource {
 public:
  ChoiceSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit ChoiceSource(std::uint32_t seed) : engine_(seed), seeded_(true) {}

  // A number below bound, which lies in [1, 256] so that one byte decides it.
  std::uint32_t below(std::uint32_t bound) {
    std::uint32_t raw = 0;
    if (seeded_) {
      raw = static_cast<std::uint32_t>(engine_());
    } else if (used_ < size_) {
      raw = data_[used_++];
    }
    return raw % bound;
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  std::mt19937 engine_;
  bool seeded_ = false;
};

// A small case whose aliases meet often: few names, drawn from few letters, so that names repeat
// (at several offsets, in several aliases, as single-value API sets too) and some differ only in
// letter case. The queue is a run of shapes: chains queued in either order, cycles,
// self-references, several aliases of one name, loose aliases and missing offsets, sometimes
// shuffled together.
inline QueueCase buildQueueCase(ChoiceSource& choose) {
  QueueCase c;
  const std::uint32_t poolSize = 1 + choose.below(12);
  std::map<char16_t, NameId> idOfLetter;
  std::vector<NameId> names;  // the id of each pool slot's name
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t p = 0; p < poolSize; ++p) {
    char16_t letter = static_cast<char16_t>(u'A' + choose.below(poolSize));
    if (choose.below(4) == 0) letter = static_cast<char16_t>(letter - u'A' + u'a');
    offsets.push_back(8 * (p + 1));
    const auto [known, isNew] = idOfLetter.try_emplace(letter, static_cast<NameId>(c.names.size()));
    if (isNew) c.names.push_back(NameRecord{TextSpan{offsets.back(), 1}, std::nullopt});
    names.push_back(known->second);
    c.index.emplace(offsets.back(), names.back());
    // Hosts differ per pool slot, so the table shows which entry gave a name its host; a name
    // that decoding meets again keeps its first host.
    if (choose.below(3) == 0 && !c.names[names.back()].host) {
      c.names[names.back()].host = TextSpan{0x1000 + 16 * p, 6};
    }
  }
  // Offsets are multiples of 8; any other one is missing from the index.
  const auto missingOffset = [&] { return 8 * choose.below(poolSize + 1) + 3; };
  const auto slot = [&] { return choose.below(poolSize); };
  const auto alias = [&](std::uint32_t name, std::uint32_t target) {
    return Alias{names[name], offsets[target]};
  };

  std::vector<Alias> entries;
  const std::uint32_t shapes = choose.below(7);
  for (std::uint32_t s = 0; s < shapes; ++s) {
    std::vector<Alias> shape;
    switch (choose.below(9)) {
      case 0:
      case 1: {  // a chain, each link naming the previous one, queued from either end
        std::uint32_t previous = slot();
        for (std::uint32_t length = 1 + choose.below(8); length > 0; --length) {
          const std::uint32_t next = slot();
          shape.push_back(alias(next, previous));
          previous = next;
        }
        if (choose.below(2) == 0) std::reverse(shape.begin(), shape.end());
        break;
      }
      case 2: {  // a cycle; of length one, a self-reference
        std::vector<std::uint32_t> ring(1 + choose.below(4));
        for (std::uint32_t& member : ring) member = slot();
        for (std::size_t k = 0; k < ring.size(); ++k) {
          shape.push_back(alias(ring[k], ring[(k + 1) % ring.size()]));
        }
        break;
      }
      case 3: {  // a self-reference, resolvable only if another entry or decoding hosts the name
        const std::uint32_t name = slot();
        shape.push_back(alias(name, name));
        break;
      }
      case 4:
      case 5: {  // several aliases of one name, each with its own target
        const std::uint32_t name = slot();
        const std::uint32_t firstTarget = slot();
        shape.push_back(alias(name, firstTarget));
        for (std::uint32_t count = 1 + choose.below(3); count > 0; --count) {
          shape.push_back(alias(name, slot()));
        }
        // An alias queued behind may host the first target only in a later sweep, so that a
        // later alias of the name can win.
        if (choose.below(2) == 0) shape.push_back(alias(firstTarget, slot()));
        break;
      }
      case 6:
      case 7:
        for (std::uint32_t count = 1 + choose.below(3); count > 0; --count) {
          shape.push_back(alias(slot(), slot()));
        }
        break;
      default:
        shape.push_back(Alias{names[slot()], missingOffset()});
        break;
    }
    entries.insert(entries.end(), shape.begin(), shape.end());
  }
  if (choose.below(3) == 0) {
    for (std::size_t k = entries.size(); k > 1; --k) {
      std::swap(entries[k - 1], entries[choose.below(static_cast<std::uint32_t>(k))]);
    }
  }
  c.queue.assign(entries.begin(), entries.end());
  return c;
}

inline QueueCase queueCaseFromBytes(const std::uint8_t* data, std::size_t size) {
  ChoiceSource choose(data, size);
  return buildQueueCase(choose);
}

inline QueueCase queueCaseFromSeed(std::uint32_t seed) {
  ChoiceSource choose(seed);
  return buildQueueCase(choose);
}

// A chain of aliases of realistic length and names, each naming the previous one down to a
// single-value API set. In the worst order, the far end first, the queue resolves one link per
// sweep.
inline QueueCase chainCase(std::size_t length, bool worstOrder) {
  const auto offset = [](std::size_t k) { return static_cast<std::uint32_t>(16 * (k + 1)); };
  QueueCase c;
  for (std::size_t k = 0; k <= length; ++k) {
    // Name k is "api-ms-win-chain-l<k>-1-0".
    const auto units = static_cast<std::uint32_t>(std::to_string(k).size() + 22);
    c.names.push_back(NameRecord{TextSpan{offset(k), units}, std::nullopt});
    c.index.emplace(offset(k), static_cast<NameId>(k));
  }
  c.names[0].host = TextSpan{offset(length + 1), 8};  // "host.dll"
  for (std::size_t k = 1; k <= length; ++k) {
    c.queue.push_back(Alias{static_cast<NameId>(k), offset(k - 1)});
  }
  if (worstOrder) std::reverse(c.queue.begin(), c.queue.end());
  return c;
}

}  // namespace apiset::model
