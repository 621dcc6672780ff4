#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libapiset/apiset_types.h"
#include "schema_file/schema_image.h"

namespace apiset::model {

// What telling names apart gives: an id per name, and the table grown by each new content.
struct Identity {
  std::vector<NameId> ids;
  NameRecords table;
};

// The plain meaning of the ids and orders, the reference for identifyNames: every name read out
// as a string and looked up among those met before it, and the new contents put in order as
// strings. Nothing when a name does not lie within the image.
inline std::optional<Identity> identifyByText(const SchemaImage& image,
                                              const std::vector<TextSpan>& names,
                                              NameRecords table) {
  std::map<std::u16string, NameId> seen;
  Identity result{{}, std::move(table)};
  for (const TextSpan& name : names) {
    if (name.position > image.size() || name.units > (image.size() - name.position) / 2) {
      return std::nullopt;
    }
    std::u16string text;
    for (std::size_t at = name.position; text.size() < name.units; at += 2) {
      text.push_back(static_cast<char16_t>(image[at] | image[at + 1] << 8));
    }
    const auto [entry, fresh] = seen.try_emplace(text, static_cast<NameId>(result.table.size()));
    if (fresh) result.table.push_back(NameRecord{name, std::nullopt});
    result.ids.push_back(entry->second);
  }
  // The map's order is code-unit order: each new entry's order is its content's place in it.
  std::uint32_t place = 0;
  for (const auto& [text, id] : seen) result.table[id].order = place++;
  return result;
}

}  // namespace apiset::model
