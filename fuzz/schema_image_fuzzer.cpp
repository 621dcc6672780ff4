// Arbitrary bytes as a schema image, through every check of schema_image_checks.h.

#include <cstddef>
#include <cstdint>

#include "schema_image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkSchemaImage(data, size);
  return 0;
}
