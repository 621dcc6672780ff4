#include "libapiset/name_identity.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

#include "libapiset/image_reader.h"
#include "libapiset/name_long_keys.h"
#include "libapiset/name_short_sort.h"

namespace apiset {

namespace {

// Whether a short name comes before a long one, which is longer and so never equal to it.
bool shortBefore(ImageBytes image, const TextSpan& shortName, const TextSpan& longName) {
  for (std::uint32_t at = 0; at < shortName.units; ++at) {
    const std::uint16_t x = loadU16(image.data() + shortName.position + 2 * std::size_t{at});
    const std::uint16_t y = loadU16(image.data() + longName.position + 2 * std::size_t{at});
    if (x != y) return x < y;
  }
  return true;
}

// Each name's place among the distinct names in code-unit order.
struct Places {
  std::vector<std::uint32_t> ofName;  // ofName[i]: the place of names[i]
  std::uint32_t distinct = 0;
};

// Merges the short names, sorted with sameAsBefore, and the long ones, with their keys. Equal
// names are all short or all long and sort next to each other, so nothing of the other list is
// ever taken between them.
Places mergeByUnits(ImageBytes image, ListView<TextSpan> names,
                    const WorkVector<std::uint32_t>& shortNames,
                    const WorkVector<bool>& sameAsBefore,
                    const WorkVector<std::uint32_t>& longNames,
                    const std::vector<std::uint64_t>& longKeys) {
  std::vector<std::uint32_t> longOrder(longNames.size());
  std::iota(longOrder.begin(), longOrder.end(), 0);
  std::sort(longOrder.begin(), longOrder.end(),
            [&](std::uint32_t a, std::uint32_t b) { return longKeys[a] < longKeys[b]; });

  Places places;
  places.ofName.resize(names.size());
  std::uint32_t& distinct = places.distinct;
  std::size_t nextShort = 0;
  std::size_t nextLong = 0;
  while (nextShort < shortNames.size() || nextLong < longOrder.size()) {
    const bool takeShort =
        nextLong == longOrder.size() ||
        (nextShort < shortNames.size() &&
         shortBefore(image, names[shortNames[nextShort]], names[longNames[longOrder[nextLong]]]));
    if (takeShort) {
      if (nextShort == 0 || !sameAsBefore[nextShort]) ++distinct;
      places.ofName[shortNames[nextShort++]] = distinct - 1;
    } else {
      if (nextLong == 0 || longKeys[longOrder[nextLong]] != longKeys[longOrder[nextLong - 1]]) {
        ++distinct;
      }
      places.ofName[longNames[longOrder[nextLong++]]] = distinct - 1;
    }
  }
  return places;
}

// ids[i] for names[i]: a new id and table entry for each place met for the first time. The
// places become the ids where they lie, each read before it is overwritten, so that filing needs
// no array of its own beside the table.
void fileByPlace(ListView<TextSpan> names, Places places, std::vector<NameId>& ids,
                 NameRecords& table) {
  table.reserve(places.distinct);
  ids = std::move(places.ofName);
  if (places.distinct == names.size()) {
    // Every name is new, as in the usual table: ids in table order.
    table.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::uint32_t place = ids[i];
      ids[i] = static_cast<NameId>(i);
      table[i] = NameRecord{names[i], std::nullopt, place};
    }
    return;
  }
  constexpr NameId kNone = ~NameId{0};
  std::vector<NameId> idOfPlace(places.distinct, kNone);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint32_t place = ids[i];
    NameId& id = idOfPlace[place];
    if (id == kNone) {
      id = static_cast<NameId>(table.size());
      table.push_back(NameRecord{names[i], std::nullopt, place});
    }
    ids[i] = id;
  }
}

// Each name's place, from the short names sorted and the long ones keyed; what that takes is
// freed on return, before the table is filed.
Places placeNames(ImageBytes image, ListView<TextSpan> names, std::uint32_t shortBelow,
                  const DecodeOptions& options) {
  WorkVector<std::uint32_t> shortNames{WorkAllocator<std::uint32_t>(options.memory)};
  WorkVector<std::uint32_t> longNames{WorkAllocator<std::uint32_t>(options.memory)};
  shortNames.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    (names[i].units < shortBelow ? shortNames : longNames).push_back(static_cast<std::uint32_t>(i));
  }
  WorkVector<bool> sameAsBefore{WorkAllocator<bool>(options.memory)};
  sortByUnits(image, names, shortNames, sameAsBefore, options);
  const std::vector<std::uint64_t> longKeys = longNameKeys(image, names, longNames);
  return mergeByUnits(image, names, shortNames, sameAsBefore, longNames, longKeys);
}

}  // namespace

Expected<IdentifiedNames> identifyNames(ImageBytes image, ListView<TextSpan> names,
                                        std::uint32_t comparedDirectlyBelow,
                                        const DecodeOptions& options) {
  // An empty name is always short: the long ones need a unit to rank.
  const std::uint32_t shortBelow = std::max<std::uint32_t>(comparedDirectlyBelow, 1);
  for (const TextSpan& name : names) {
    if (!lies(image, name)) return Status::failure(Reason::kNameOutOfRange, name.position);
  }
  IdentifiedNames identified{{}, NameRecords(WorkAllocator<NameRecord>(options.memory))};
  fileByPlace(names, placeNames(image, names, shortBelow, options), identified.ids,
              identified.records);
  return identified;
}

}  // namespace apiset
