// Arbitrary bytes as a Windows binary through readImports and resolveImports. The sanitizers catch
// reads outside the bytes, undefined behaviour and leaks; libFuzzer catches hangs and memory
// growth, the reading being linear in the image however its names and tables overlap. On success
// every name must lie within the bytes, hold no NUL and, for a forwarder, be followed in the bytes
// by a '.' and its symbol; a second reading must give the same names, and resolving must give each
// name one host or reason, a name that loads itself being one that the schema does not answer for.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "apiset/imports.h"
#include "schema_fixture.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "pe_imports_fuzzer: %s\n", what);
  std::abort();
}

bool within(std::string_view text, const std::uint8_t* data, std::size_t size) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
  if (text.empty()) return true;
  return begin >= data && text.size() <= size &&
         begin - data <= static_cast<std::ptrdiff_t>(size - text.size());
}

const apiset::Resolver& resolver() {
  static const apiset::SchemaImage schema =
      apiset::fixture::buildWin10Image(
          {{u"api-ms-win-core-a-l1-1-0", {{u"", u"a.dll"}, {u"b.dll", u"own.dll"}}},
           {u"ext-ms-win-none-l1-1-0", {}}})
          .bytes;
  static const apiset::Expected<apiset::Resolver> made =
      apiset::Resolver::make(schema.data(), schema.size());
  if (!made) fail("the fuzzer's own schema does not decode");
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const apiset::Expected<apiset::ImageImports> read = apiset::readImports(data, size);
  if (!read) {
    if (read.status().reason == apiset::Reason::kNone) fail("a failure without a reason");
    if (std::string_view(apiset::reasonName(read.status().reason)) == "unknown") {
      fail("a failure of no known reason");
    }
    return 0;
  }
  for (const apiset::ImportName& n : read->names) {
    if (!within(n.name, data, size) || !within(n.symbol, data, size)) fail("a name outside");
    if (n.name.find('\0') != std::string_view::npos ||
        n.symbol.find('\0') != std::string_view::npos) {
      fail("a name holding a NUL");
    }
    if (n.kind == apiset::ImportKind::kForward) {
      if (n.name.empty() || n.name.data() + n.name.size() + 1 != n.symbol.data() ||
          n.name.data()[n.name.size()] != '.' || n.symbol.find('.') != std::string_view::npos) {
        fail("a forwarder not split at its last '.'");
      }
    } else if (!n.symbol.empty()) {
      fail("a symbol of an import or delay load");
    }
  }
  if (!within(read->exportName, data, size)) fail("the export name outside");
  const apiset::Expected<apiset::ImageImports> again = apiset::readImports(data, size);
  if (!again || again->names.size() != read->names.size()) fail("a second reading differs");
  for (std::size_t k = 0; k < read->names.size(); ++k) {
    const apiset::ImportName& a = read->names[k];
    const apiset::ImportName& b = again->names[k];
    if (a.kind != b.kind || a.name != b.name || a.symbol != b.symbol)
      fail("a second reading differs");
  }
  const auto hosts = apiset::resolveImports(resolver(), *read, u"b.dll");
  if (hosts.size() != read->names.size()) fail("a host too many or too few");
  for (const apiset::ImportHost& h : hosts) {
    if (h.loadsItself && h.resolution.why != apiset::Unresolved::kNone) fail("two answers");
    if (!h.loadsItself && !h.resolution && h.resolution.why == apiset::Unresolved::kNotApiSetName) {
      fail("a name that is no API set name left unresolved");
    }
  }
  return 0;
}
