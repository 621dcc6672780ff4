#pragma once

// The modules that a Windows binary names for the loader to load, and the module that each one
// loads by a schema: the DLL names of its import directory, of its delay-load import directory and
// of its export forwarders ("api-ms-win-core-processthreads-l1-1-0.OpenProcessToken").
//
//   auto imports = apiset::readImports(pe.data(), pe.size());
//   if (!imports) return apiset::reasonName(imports.status().reason);
//   for (const apiset::ImportHost& i : apiset::resolveImports(*resolver, *imports, u"app.exe"))
//     use(i.import.name, i.loadsItself ? i.import.name : ..., i.resolution);
//
// Reading (PE32 and PE32+, any machine):
//   - The image must begin with "MZ" and hold "PE\0\0" where e_lfanew points; its optional
//     header's magic is 0x10b or 0x20b. A data directory beyond NumberOfRvaAndSizes, or whose RVA
//     is 0, is absent.
//   - An RVA is mapped as the loader maps the image: below SizeOfHeaders it is the same file
//     offset; otherwise it lies in the section of greatest VirtualAddress at or below it, within
//     its VirtualSize (SizeOfRawData when that is 0), of which the first SizeOfRawData bytes are
//     the file's and the rest zeros. Every section's file bytes must lie within the image.
//   - A descriptor table ends at the first descriptor whose name RVA is 0, and must end within
//     the mapped range that it begins in. The DLL names of delay-load descriptors whose
//     attributes lack bit 0 (the old form) are virtual addresses, less ImageBase.
//   - A forwarder is an export whose address lies within the export directory's range; its
//     string's part before its last '.' is the DLL, the part after it the export's name or "#N".
//   - A string ends at its NUL within its mapped range; the zeros past a section's raw data end
//     one too.
// The names are in directory order: imports, then delay loads, then forwarders in the order of
// the export address table. The first failure ends the reading, with its reason and the file
// position of the field or structure that failed. Time and memory are linear in the image, however
// its names overlap: the names are views of it. resolveImports widens each name that begins with
// "api-" or "ext-", so it costs those names' total length too.
//
// Resolving: a name that is not an API set name loads itself. An API set name loads what the
// Resolver gives for it, as Wine's loader binds each kind (tests/wine/imports/): an import with
// the binary as the importer; a delay load with no importer, as the binary's delay-load helper
// calls LoadLibrary; a forwarder with no importer, as GetProcAddress binds it (a module that
// imports the forwarded export is the importer of its own binding, which the binary that holds
// the forwarder cannot show).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "apiset/expected.h"
#include "apiset/resolver.h"

namespace apiset {

enum class ImportKind : std::uint8_t {
  kImport,   // an import descriptor
  kDelay,    // a delay-load descriptor
  kForward,  // an export forwarder
};

// "import", "delay" or "forward"; "unknown" for a value that is not one.
const char* importKindName(ImportKind kind);

struct ImportName {
  ImportKind kind = ImportKind::kImport;
  std::string_view name;    // the DLL name as written (bytes, no NUL), within the image
  std::string_view symbol;  // a forwarder's export name or "#N"; empty for the other kinds
};

struct ImageImports {
  std::vector<ImportName> names;
  std::string_view exportName;  // the DLL name in the export directory; empty without one
};

// The imports of the PE image in size bytes at data, which the result points into.
Expected<ImageImports> readImports(const std::uint8_t* data, std::size_t size);

struct ImportHost {
  ImportName import;
  // Not an API set name: the module loaded is the name itself, and resolution is empty.
  bool loadsItself = false;
  Resolution resolution;  // an API set name's host, or why it has none
};

// Each name of imports resolved by resolver, importer (a file name or path; empty: none) being the
// binary itself, which counts for the import directory's names. Names are widened byte by byte to
// UTF-16 (Latin-1), as the loader's ANSI code page does for ASCII.
std::vector<ImportHost> resolveImports(const Resolver& resolver, const ImageImports& imports,
                                       std::u16string_view importer);

}  // namespace apiset
