#pragma once

// What bytes that do not decode plainly are, by the PE headers alone: no Windows module at all,
// or one without an API set namespace. For a message beside a decoding failure, which says what
// failed but not whether the bytes were ever meant to be a schema module. Decoding itself tests
// no signature, so bytes without them may still decode: ask only after a failure.

#include <cstddef>
#include <cstdint>
#include <string>

namespace apiset {

// The first of these that the bytes are, in the order the tests are made.
enum class ModuleKind : std::uint8_t {
  kNoMzSignature,     // byte 0 does not begin "MZ": not a Windows module
  kNoPeHeaderOffset,  // MZ, but too short for the PE header's offset at byte 60
  kNoPeSignature,     // no "PE\0\0" at that offset (or not wholly within the bytes)
  kNoApisetSection,   // a Windows module whose section table has no ".apiset" section
  kWindowsModule,     // none of these: a Windows module whose failure lies elsewhere. An image of
                      // 4 GiB or more, which decoding does not search, is not searched here either
};

struct ModuleKindFound {
  ModuleKind kind = ModuleKind::kWindowsModule;
  std::uint32_t peHeader = 0;  // the offset read at byte 60, from kNoPeSignature on
};

// Reads the MZ signature, the PE header's offset, the PE signature and the section table, each
// within size bytes; never fails. Costs a pass over the section headers at most.
ModuleKindFound moduleKind(const std::uint8_t* data, std::size_t size);

// The plain words for what was found, as the Python module puts them in front of a failure:
// "not a Windows module (no MZ signature at byte 0)", "not a Windows module (no PE header offset
// at byte 60)", "not a Windows module (no PE signature at byte N)" with N the offset read, "not
// an API set schema module (no .apiset section)"; "" for kWindowsModule.
std::string moduleKindText(const ModuleKindFound& found);

}  // namespace apiset
