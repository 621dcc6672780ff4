/*
 * Turns Reason values into short English phrases through a single switch. The phrases are string
 * literals, so the returned pointer stays valid for the whole run and the caller must not free it.
 */
#include "apiset/status.h"

namespace apiset {

const char* reasonName(Reason reason) {
  // There is no default label, so compilers that warn about unhandled enumerators can point out a
  // Reason added without a phrase.
  switch (reason) {
    case Reason::kNone:
      return "none";
    case Reason::kImageTooLarge:
      return "image too large";
    case Reason::kPeHeaderOutOfRange:
      return "PE header out of range";
    // Shared by findSection, when a header's name bytes cannot be read, and sectionRawData, when
    // its size or pointer field cannot.
    case Reason::kSectionHeaderOutOfRange:
      return "section header out of range";
    case Reason::kSectionMissing:
      return "section missing";
    case Reason::kRawDataOutOfRange:
      return "raw data out of range";
    case Reason::kNamespaceTooShort:
      return "namespace too short";
    case Reason::kEntryTableOutOfRange:
      return "entry table out of range";
    case Reason::kEntryOutOfRange:
      return "entry out of range";
    case Reason::kNameOutOfRange:
      return "name out of range";
    case Reason::kValuesOutOfRange:
      return "values out of range";
    case Reason::kImporterOutOfRange:
      return "importer out of range";
    case Reason::kHostOutOfRange:
      return "host out of range";
    case Reason::kValueCountInvalid:
      return "value count invalid";
    case Reason::kAliasTargetMissing:
      return "alias target missing";
    case Reason::kAliasCycle:
      return "alias cycle";
    case Reason::kHashTableOutOfRange:
      return "hash table out of range";
    case Reason::kHashedNameOutOfRange:
      return "hashed name out of range";
    case Reason::kNotPeImage:
      return "not a PE image";
    case Reason::kOptionalHeaderInvalid:
      return "optional header invalid";
    case Reason::kDirectoryOutOfRange:
      return "directory out of range";
    case Reason::kDescriptorTableUnterminated:
      return "descriptor table unterminated";
    case Reason::kImportNameOutOfRange:
      return "import name out of range";
    case Reason::kImportNameUnterminated:
      return "import name unterminated";
    case Reason::kForwarderInvalid:
      return "forwarder invalid";
    case Reason::kModuleUnreadable:
      return "module unreadable";
  }
  // Reached by a value that matches no case, such as an integer cast to Reason, so the result is
  // never null.
  return "unknown";
}

}  // namespace apiset
