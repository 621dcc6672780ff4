#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "apiset/expected.h"
#include "apiset/options.h"
#include "libapiset/image_reader.h"
#include "libapiset/namespace.h"
#include "libapiset/schema_layout.h"
#include "libapiset/win10_namespace_reader.h"
#include "libapiset/win7_namespace_reader.h"

namespace apiset {

// Where an image's namespace lies: the raw data of its ".apiset" section, after the image's size
// and the section's header and extent passed their tests.
Expected<ByteView> namespaceData(ImageBytes image);

// The front door of decoding, where the layout is chosen once: the namespace read in the layout of
// Windows 7 and 8 and handed, with its first field, to onWin7; when that fails, either reading or
// in onWin7, on a namespace whose first field is 6, it is read in the layout of Windows 10 and 11
// and handed to onWin10. Each takes the namespace of its layout as its own and gives an
// Expected<R>. The failure is that of the layout of Windows 10 and 11 when the first field is 6,
// and that of Windows 7 and 8 otherwise. (Whether an image decodes in the layout of Windows 7 and
// 8 can depend on its aliases, which onWin7 resolves.)
// Each namespace carries options, in whose work memory it is read and what is made of it is made.
template <class R, class OnWin7, class OnWin10>
Expected<R> decodeNamespace(ImageBytes image, const OnWin7& onWin7, const OnWin10& onWin10,
                            const DecodeOptions& options = DecodeOptions{}) {
  const Expected<ByteView> rawData = namespaceData(image);
  if (!rawData) return rawData.status();
  // The first field is a version only in the layout of Windows 10 and 11; that of Windows 7 and 8
  // does not test it, so it is always tried first.
  const std::uint32_t version = rawData->readU32(layout::win10::kVersionOffset).value_or(0);
  std::optional<Expected<R>> win7;
  {
    Expected<Win7Namespace> ns = readWin7Namespace(image, *rawData, options);
    win7.emplace(ns ? onWin7(std::move(*ns), version) : Expected<R>(ns.status()));
  }
  if (*win7 || version != layout::win10::kVersion) return *std::move(win7);
  // Freed before the other layout is read.
  win7.reset();
  Expected<Win10Namespace> ns = readWin10Namespace(*rawData, options);
  if (!ns) return ns.status();
  return onWin10(std::move(*ns), version);
}

}  // namespace apiset
