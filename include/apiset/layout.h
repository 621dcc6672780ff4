#pragma once

#include <cstdint>

namespace apiset {

// The two layouts of the API set namespace.
enum class Layout : std::uint8_t {
  kWindows7,   // Windows 7 and 8: 12-byte entries; aliases and importer-specific hosts
  kWindows10,  // Windows 10 and 11: version 6, 24-byte entries, hosts per importer, a hash table
};

}  // namespace apiset
