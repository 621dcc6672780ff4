#include "libapiset/schema_decoder.h"

#include <limits>

#include "libapiset/schema_layout.h"
#include "libapiset/section_lookup.h"
#include "libapiset/table_names.h"
#include "libapiset/win10_namespace_reader.h"
#include "libapiset/win7_namespace_reader.h"

namespace apiset {

Status decodeNamespace(ImageBytes image, DecodedNamespace& decoded, Decode purpose,
                       const DecodeOptions& options) {
  decoded = DecodedNamespace(options.memory);
  // Positions within the image are 32-bit.
  if (image.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Status::failure(Reason::kImageTooLarge, image.size());
  }
  const Expected<std::uint32_t> header = findSection(image, ".apiset");
  if (!header) return header.status();
  const Expected<ByteView> rawData = sectionRawData(image, *header);
  if (!rawData) return rawData.status();
  // The first field is a version only in the layout of Windows 10 and 11; that of Windows 7 and 8
  // does not test it, so it is always tried first, and a namespace that it cannot decode is read
  // as the layout of Windows 10 and 11 when the field says 6.
  const std::uint32_t version = rawData->readU32(layout::win10::kVersionOffset).value_or(0);
  Namespace& ns = decoded.ns;
  Status status = readWin7Namespace(image, *rawData, ns, options);
  if (status) {
    status =
        tableNames(image, ns, purpose, decoded.names, decoded.ids, decoded.aliasTargets, options);
  }
  if (status || version != layout::win10::kVersion) {
    ns.version = version;
    return status;
  }
  decoded = DecodedNamespace(options.memory);
  ns.version = version;
  status = readWin10Namespace(*rawData, ns);
  // Without aliases nothing can fail.
  if (status && purpose == Decode::kTable) {
    status =
        tableNames(image, ns, purpose, decoded.names, decoded.ids, decoded.aliasTargets, options);
  }
  return status;
}

}  // namespace apiset
