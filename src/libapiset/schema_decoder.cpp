/*
 * Bounds the image's size before looking for the .apiset header, because findSection narrows
 * positions to 32 bits; the first failure is passed on.
 */
#include "libapiset/schema_decoder.h"

#include "libapiset/section_lookup.h"

namespace apiset {

Expected<ByteView> namespaceData(ImageBytes image) {
  // Positions within the image are 32-bit.
  if (image.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Status::failure(Reason::kImageTooLarge, image.size());
  }
  const Expected<std::uint32_t> header = findSection(image, ".apiset");
  if (!header) return header.status();
  return sectionRawData(image, *header);
}

}  // namespace apiset
