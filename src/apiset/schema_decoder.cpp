#include "apiset/schema_decoder.h"

#include <limits>

#include "apiset/schema_layout.h"
#include "apiset/section_lookup.h"
#include "apiset/table_assembly.h"
#include "apiset/win10_namespace_decoder.h"
#include "apiset/win7_namespace_decoder.h"

namespace apiset {

Status decodeNamespace(ImageBytes image, DecodedNamespace& decoded, Win10Names win10Names) {
  decoded.names.clear();
  // Positions within the image are 32-bit.
  if (image.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Status::failure(Reason::kImageTooLarge, image.size());
  }
  std::uint32_t sectionHeader = 0;
  if (const Status found = findSection(image, ".apiset", sectionHeader); !found) return found;
  if (const Status raw = sectionRawData(image, sectionHeader, decoded.rawData); !raw) return raw;
  // The layout of Windows 7 and 8 has no version field, so it is always tried first, and only a
  // namespace that it cannot decode is read as the layout of Windows 10 and 11.
  decoded.version = 0;
  decoded.rawData.readU32(layout::win7::kVersionOffset, decoded.version);
  decoded.layout = Layout::kWindows7;
  const Status win7 = decodeWin7Namespace(image, decoded.rawData, decoded.names);
  if (win7 || decoded.version != layout::win10::kVersion) return win7;
  decoded.names.clear();
  decoded.layout = Layout::kWindows10;
  if (win10Names == Win10Names::kToldApart) {
    return decodeWin10Namespace(image, decoded.rawData, decoded.names);
  }
  std::vector<TextSpan> names;
  std::vector<TextSpan> hosts;
  return readWin10Hosts(image, decoded.rawData, names, hosts);
}

Status decodeSchemaImage(ImageBytes image, std::vector<TableLine>& lines) {
  lines.clear();
  DecodedNamespace decoded;
  if (const Status status = decodeNamespace(image, decoded); !status) return status;
  if (!assembleTable(image, decoded.names, lines)) {
    // Never: every name and host was tested, and identifyNames gives distinct orders.
    return Status::failure(Reason::kNameOutOfRange, decoded.rawData.position());
  }
  return {};
}

}  // namespace apiset
