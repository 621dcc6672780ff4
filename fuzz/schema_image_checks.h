#pragma once

// What every target that decodes whole images checks, whether the image is arbitrary bytes
// (schema_image_fuzzer) or a large module expanded from a short description (large_table_fuzzer).
//
// The image goes through readTable, readCompactTable and readSchema. The sanitizers catch reads
// outside the image, undefined behaviour and leaks; libFuzzer catches hangs and memory growth.
// readCompactTable must give readTable's status and lines. On success the table is checked
// against the namespace as read again here, field by field, in the layout that decoded it, so
// that a decoder that drops, invents or mixes up API sets, or puts its lines out of code-unit
// order, fails; readSchema's entries are checked against the same reading, and it must fail
// exactly when readTable fails, or on a value entry that this reading finds out of range;
// moduleKind must agree with readTable on the section. Which layout decoded follows from the
// layout of Windows 7 and 8 alone: it is tried first, and the layout of Windows 10 and 11 only
// when it fails on a first field of 6. A Resolver of the module must be made, and give hosts
// within the input. A failed check aborts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "apiset/expected.h"
#include "apiset/schema.h"

// What the checks read, for a caller that checks more: readTable's result, and readSchema's
// status unless its result would have been too large to check (value arrays shared by so many
// entries that their values outnumber the bytes).
struct CheckedImage {
  apiset::Expected<std::vector<apiset::Redirection>> table;
  std::optional<apiset::Status> schema;
};

CheckedImage checkSchemaImage(const std::uint8_t* data, std::size_t size);
