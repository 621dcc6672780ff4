#pragma once

// Resolving an import as the loader does: which module serves a name that an import table or
// LoadLibrary names, for a given importing module, by the schema in hand.
//
//   auto resolver = apiset::Resolver::make(bytes.data(), bytes.size());
//   if (!resolver) return apiset::reasonName(resolver.status().reason);
//   apiset::Resolution r = resolver->resolve(u"api-ms-win-core-file-l1-2-9.dll", u"app.exe");
//   if (r) use(r.host.str()); else why(apiset::unresolvedName(r.why));
//
// The layout of Windows 10 and 11, as its loader resolves (Microsoft's documentation of API set
// contract names and loader operation, and Wine's loader probed as a black box):
//   0. A name, and an importer, end at their first NUL, as the C strings that the loader takes.
//   1. A name with a path separator (\ or /), or one that does not begin with "api-" or "ext-"
//      (ASCII letters in any case), is not an API set name.
//   2. The key is the name up to, not including, its last hyphen: the last version number and
//      any suffix do not matter ("-l1-1-0" and "-l1-1-9.dll" find "-l1-1-3"), the others do.
//   3. Only ASCII A-Z are folded; the key must equal the entry's first HashedLength / 2 code
//      units, the same length; an odd HashedLength matches no key.
//   4. The entry is found through the module's own hash table: h = h * HashFactor + unit over the
//      folded key, 32-bit, a binary search of the hash entries, then one comparison of the key
//      with that entry's name. An unsorted table or a wrong hash gives what the loader gives.
//   5. With an importer, values 1 and on are searched in order for an importer name equal to the
//      importer's file name (the part after its last path separator, ASCII folded, whole); the
//      first match gives the host. Otherwise value 0 does, whatever importer it names.
//   6. An entry without values, or an empty host, is unresolved: there is no fallback from an
//      importer's empty host to value 0. A host is never resolved again.
//   7. Fields are read as a lookup reaches them: an entry index past the entry table, an entry,
//      a hashed name of the key's length, a value entry or a string of one outside the raw data
//      fails that lookup alone (kOutOfRange; Wine's loader faults there or reads what lies
//      there), and every other lookup is answered.
// The layout of Windows 7 and 8 (no loader here to check it; this library's reading): the name
// must begin with "api-"; that prefix and a final ".dll" are removed, and the rest is compared,
// whole and ASCII folded, with the stored names, which lack the prefix; of names that fold alike
// the first in table order counts. An importer-specific entry follows rule 5, any other gives the
// host that the table gives its name.
//
// Cost: make reads the module, as readSchema does for the layout of Windows 7 and 8, O(n log n) at
// worst for n bytes; in that of Windows 10 and 11 it keeps 32 bytes per entry, or for a hash
// table in ascending order 48 bytes per hash entry (the entries in open addressing), and reads
// no value entry after the first of each. resolve is
// O(log n) plus the lengths of the names compared, and for a hash table in ascending order, as
// generators write it, O(1) expected. The caller keeps the bytes alive and unchanged while it uses
// the Resolver; Resolution::host points into them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "apiset/expected.h"
#include "apiset/options.h"
#include "apiset/schema.h"

namespace apiset {

enum class Unresolved : std::uint8_t {
  kNone = 0,       // resolved
  kNotApiSetName,  // rule 1: not a name that the schema answers for
  kNoSuchApiSet,   // no entry has the key
  kNoHost,         // the entry has no values, or the host that applies is empty
  kOutOfRange,     // the lookup would read an entry, a name or a value outside the raw data
};

// The reason's name as a short lower-case phrase ("no such API set"); "unknown" for a value that
// is not one.
const char* unresolvedName(Unresolved why);

struct Resolution {
  Text host;  // the host when resolved, where it lies in the bytes
  Unresolved why = Unresolved::kNone;
  explicit operator bool() const { return why == Unresolved::kNone; }
};

class Resolver {
 public:
  // Fails as readSchema fails for the layout of Windows 7 and 8; for that of Windows 10 and 11,
  // only when the namespace header or the hash table lies outside the section's raw data (rule
  // 7: any other field out of range fails the lookups that read it).
  static Expected<Resolver> make(const std::uint8_t* data, std::size_t size);
  // The same, decoding as options say (apiset/options.h).
  static Expected<Resolver> make(const std::uint8_t* data, std::size_t size,
                                 const DecodeOptions& options);

  Resolver();
  Resolver(Resolver&&) noexcept;
  Resolver& operator=(Resolver&&) noexcept;
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  ~Resolver();

  // The host that loading name from importer (a module's name or path; empty: no importer)
  // gives, or why there is none.
  Resolution resolve(std::u16string_view name, std::u16string_view importer = {}) const;
  // The API set whose entry the lookup of name finds, as readSchema names it (in the layout of
  // Windows 10 and 11 the whole stored name, "...-l1-1-3" for "...-l1-1-9.dll"), where it lies
  // in the bytes; empty when the lookup finds no entry (kNotApiSetName, kNoSuchApiSet,
  // kOutOfRange) or the entry's whole name lies outside the raw data. The importer does not
  // change the entry. Costs a lookup more than resolve: ask it only to show the answer.
  Text apiSet(std::u16string_view name) const;

 private:
  struct Tables;  // what make builds
  std::unique_ptr<const Tables> tables_;
};

}  // namespace apiset
