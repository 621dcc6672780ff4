#pragma once

#include <cstdint>
#include <vector>

namespace apiset {

// The whole schema file. Its length always fits an unsigned 32-bit count.
using SchemaImage = std::vector<std::uint8_t>;

}  // namespace apiset
