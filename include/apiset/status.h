#pragma once

#include <cstdint>

namespace apiset {

// Why a schema image could not be decoded: the first test that failed. Decoding reads in one order
// and stops at the first failure, so each image and call has exactly one reason.
enum class Reason : std::uint8_t {
  kNone = 0,                 // decoded
  kImageTooLarge,            // 4 GiB or more: positions within it do not fit 32 bits
  kPeHeaderOutOfRange,       // e_lfanew, NumberOfSections or SizeOfOptionalHeader past the end
  kSectionHeaderOutOfRange,  // a section header, or a field of it, past the end of the image
  kSectionMissing,           // no section header's name begins with ".apiset"
  kRawDataOutOfRange,        // the section's raw data does not lie within the image
  kNamespaceTooShort,        // the raw data is shorter than the namespace header
  kEntryTableOutOfRange,     // the entry count, or the entry table, does not fit the raw data
  kEntryOutOfRange,          // an entry does not lie within the image
  kNameOutOfRange,           // an API set's name does not lie within the raw data
  kValuesOutOfRange,         // a value array does not lie within the raw data
  kImporterOutOfRange,       // an importer's name does not lie within the raw data
  kHostOutOfRange,           // a host's name does not lie within the raw data
  kValueCountInvalid,        // a Windows 7 and 8 value count other than 1 or 2
  kAliasTargetMissing,       // an alias refers to a name offset that no API set has
  kAliasCycle,               // aliases that wait on one another, so none ever gets a host
  kHashTableOutOfRange,      // resolving: the hash table itself lies outside the raw data
  kHashedNameOutOfRange,     // no longer given: a lookup out of range is Unresolved::kOutOfRange
  // Reading a binary's imports (apiset/imports.h):
  kNotPeImage,                   // no "MZ" at the start, or no "PE\0\0" where e_lfanew points
  kOptionalHeaderInvalid,        // a magic other than PE32's and PE32+'s, or a header too short
  kDirectoryOutOfRange,          // a data directory, or its fixed part, not within the mapped image
  kDescriptorTableUnterminated,  // a descriptor table that reaches its range's end unterminated
  kImportNameOutOfRange,         // a DLL name, forwarder or address table RVA not mapped
  kImportNameUnterminated,       // a DLL name or forwarder without its NUL in its mapped range
  kForwarderInvalid,             // a forwarder without a '.' after its DLL name
  kModuleUnreadable,             // the program: the module file could not be read whole
};

// The reason's name as a short lower-case phrase ("name out of range"); "unknown" for a value
// that is not a Reason.
const char* reasonName(Reason reason);

// The outcome of a decoding stage, as a value: success, or the reason of its first failure and
// the byte position in the image of the field or structure that failed its test (for a missing
// section, the section table; for a too large image, its size).
struct [[nodiscard]] Status {
  Reason reason = Reason::kNone;
  std::uint64_t offset = 0;

  static Status failure(Reason why, std::uint64_t at) { return Status{why, at}; }
  bool ok() const { return reason == Reason::kNone; }
  explicit operator bool() const { return ok(); }
};

}  // namespace apiset
