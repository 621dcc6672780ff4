#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

#include "apiset/imports.h"
#include "libapiset/image_reader.h"
#include "libapiset/pe_layout.h"
#include "libapiset/section_lookup.h"

namespace apiset {

const char* importKindName(ImportKind kind) {
  switch (kind) {
    case ImportKind::kImport:
      return "import";
    case ImportKind::kDelay:
      return "delay";
    case ImportKind::kForward:
      return "forward";
  }
  return "unknown";
}

namespace {

using namespace layout::pe;

// RVAs [rva, rva + size) as the loader maps them: the first fileSize bytes are the file's from
// fileOffset (known to lie within the image), the rest zeros.
struct MappedRange {
  std::uint64_t rva = 0;
  std::uint64_t size = 0;
  std::uint64_t fileOffset = 0;
  std::uint64_t fileSize = 0;
};

// Where an RVA lies: its range and the offset in it.
struct Place {
  const MappedRange* range = nullptr;
  std::uint64_t offset = 0;

  std::uint64_t remaining() const { return range->size - offset; }
  // The file position of the byte, or of the file bytes' end for one among the zeros.
  std::uint64_t filePosition() const {
    return range->fileOffset + std::min(offset, range->fileSize);
  }
};

// The image as mapped, and its strings found in time linear in the image however many names
// share or overlap them.
class MappedImage {
 public:
  explicit MappedImage(ImageBytes image) : image_(image) {}

  const std::uint8_t* base() const { return image_.data(); }

  void add(const MappedRange& range) {
    if (range.size != 0) ranges_.push_back(range);
  }
  // Once all ranges are added: by RVA, the headers' range (added first) before a section of the
  // same address.
  void order() {
    std::stable_sort(ranges_.begin(), ranges_.end(),
                     [](const MappedRange& a, const MappedRange& b) { return a.rva < b.rva; });
  }

  // The range of greatest RVA at or below rva, when rva lies within it.
  std::optional<Place> place(std::uint64_t rva) const {
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), rva,
                                  [](std::uint64_t r, const MappedRange& m) { return r < m.rva; });
    if (after == ranges_.begin()) return std::nullopt;
    const MappedRange& range = *(after - 1);
    if (rva - range.rva >= range.size) return std::nullopt;
    return Place{&range, rva - range.rva};
  }

  std::uint8_t byte(const Place& at, std::uint64_t k) const {
    const std::uint64_t offset = at.offset + k;
    return offset < at.range->fileSize ? image_[at.range->fileOffset + offset] : 0;
  }
  // A little-endian field of a structure that was tested to lie within the range.
  std::uint32_t u32(const Place& at, std::uint64_t k) const {
    return std::uint32_t{byte(at, k)} | std::uint32_t{byte(at, k + 1)} << 8 |
           std::uint32_t{byte(at, k + 2)} << 16 | std::uint32_t{byte(at, k + 3)} << 24;
  }

  // The NUL-terminated string at rva, whose RVA the field at fieldPosition holds.
  Expected<std::string_view> string(std::uint64_t rva, std::uint64_t fieldPosition) {
    const std::optional<Place> at = place(rva);
    if (!at) return Status::failure(Reason::kImportNameOutOfRange, fieldPosition);
    if (at->offset >= at->range->fileSize) return std::string_view();  // among the zeros
    const std::uint64_t begin = at->range->fileOffset + at->offset;
    const std::uint64_t fileEnd = at->range->fileOffset + at->range->fileSize;
    const std::uint64_t nul = nextNul(begin);
    // Past the file bytes, the zeros that follow them end the string, if there are any.
    if (nul >= fileEnd && at->range->size == at->range->fileSize) {
      return Status::failure(Reason::kImportNameUnterminated, begin);
    }
    const std::uint64_t end = std::min(nul, fileEnd);
    return std::string_view(reinterpret_cast<const char*>(image_.data() + begin), end - begin);
  }

  // The position of the last '.' of the string of the image [begin, end), end being a NUL
  // position or a range's end, or std::nullopt. Each byte before an end is looked at once for all
  // strings that share that end.
  std::optional<std::uint64_t> lastDot(std::uint64_t begin, std::uint64_t end) {
    // A short string is searched as it is: kShortScan bytes at most, each time.
    if (end - begin <= kShortScan) {
      for (std::uint64_t k = end; k > begin; --k) {
        if (image_[k - 1] == '.') return k - 1;
      }
      return std::nullopt;
    }
    DotSearch& search = dots_.try_emplace(end, DotSearch{end, std::nullopt}).first->second;
    while (!search.dot && search.low > begin) {
      --search.low;
      if (image_[search.low] == '.') search.dot = search.low;
    }
    if (search.dot && *search.dot >= begin) return search.dot;
    return std::nullopt;
  }

 private:
  // The first NUL at or after position, or the image's size. Scanned runs are kept, each the
  // positions from its key to its first NUL, so that no byte is scanned twice.
  std::uint64_t nextNul(std::uint64_t position) {
    // Most strings end within kShortScan bytes: those are scanned again each time, at a cost
    // bounded by kShortScan, and only longer runs are kept.
    const std::uint64_t quick = std::min<std::uint64_t>(kShortScan, image_.size() - position);
    const void* near = std::memchr(image_.data() + position, 0, quick);
    if (near != nullptr) {
      return static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(near) - image_.data());
    }
    auto next = scanned_.upper_bound(position);
    if (next != scanned_.begin()) {
      auto run = std::prev(next);
      if (position <= run->second) return run->second;
    }
    const std::uint64_t limit = next == scanned_.end() ? image_.size() : next->first;
    const void* found = std::memchr(image_.data() + position, 0, limit - position);
    std::uint64_t nul;
    if (found != nullptr) {
      nul = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(found) - image_.data());
    } else if (next != scanned_.end()) {
      nul = next->second;
      scanned_.erase(next);
    } else {
      nul = image_.size();
    }
    scanned_.emplace(position, nul);
    return nul;
  }

  static constexpr std::uint64_t kShortScan = 256;

  struct DotSearch {
    std::uint64_t low;                 // how far back from the end the search has come
    std::optional<std::uint64_t> dot;  // the last '.', once found
  };

  ImageBytes image_;
  std::vector<MappedRange> ranges_;
  std::map<std::uint64_t, std::uint64_t> scanned_;
  std::unordered_map<std::uint64_t, DotSearch> dots_;
};

struct Directory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
  std::uint64_t position = 0;  // of the directory entry in the optional header
};

struct Headers {
  std::uint64_t imageBase = 0;
  Directory directories[kDirectoryCount] = {};
};

// The optional header's fields and the mapping of the image.
Expected<Headers> readHeaders(ImageBytes image, MappedImage& mapped) {
  const ByteView file(image);
  const std::optional<std::uint16_t> mz = file.readU16(0);
  if (!mz || *mz != kDosMagic) return Status::failure(Reason::kNotPeImage, 0);
  const Expected<SectionTable> table = locateSectionTable(image);
  if (!table) return table.status();
  const std::uint32_t pe = table->peHeader;
  const std::optional<std::uint32_t> signature = file.readU32(pe);
  if (!signature || *signature != kPeSignature) return Status::failure(Reason::kNotPeImage, pe);

  const std::uint64_t optional = std::uint64_t{pe} + kOptionalHeaderOffset;
  const std::optional<std::uint16_t> magic = file.readU16(optional);
  if (!magic) return Status::failure(Reason::kPeHeaderOutOfRange, optional);
  if (*magic != kPe32Magic && *magic != kPe32PlusMagic) {
    return Status::failure(Reason::kOptionalHeaderInvalid, optional);
  }
  const bool plus = *magic == kPe32PlusMagic;
  const std::uint32_t countOffset = plus ? kDirectoryCount64Offset : kDirectoryCount32Offset;
  if (table->optionalHeaderSize < countOffset + 4) {
    return Status::failure(Reason::kOptionalHeaderInvalid,
                           std::uint64_t{pe} + kSizeOfOptionalHeaderOffset);
  }
  const std::optional<ByteView> header = file.slice(optional, table->optionalHeaderSize);
  if (!header) return Status::failure(Reason::kPeHeaderOutOfRange, optional);

  // The fields up to the directory count lie within the header, as its size was tested to hold
  // them; each directory entry is tested before it is read.
  const auto field = [&](std::uint64_t offset) { return header->readU32(offset).value_or(0); };
  Headers result;
  result.imageBase = plus ? std::uint64_t{field(kImageBase64Offset)} |
                                std::uint64_t{field(kImageBase64Offset + 4)} << 32
                          : field(kImageBase32Offset);
  const std::uint32_t count = field(countOffset);
  for (std::uint32_t d = 0; d < kDirectoryCount && d < count; ++d) {
    const std::uint64_t at = countOffset + 4 + std::uint64_t{kDirectoryEntrySize} * d;
    // An entry that the optional header's size leaves out is absent.
    if (!fits(header->size(), at, kDirectoryEntrySize)) break;
    result.directories[d] = {field(at), field(at + 4), optional + at};
  }

  const std::uint64_t headersSize = field(kSizeOfHeadersOffset);
  mapped.add({0, headersSize, 0, std::min<std::uint64_t>(headersSize, image.size())});
  for (std::uint32_t i = 0; i < table->count; ++i) {
    const std::uint64_t at = table->position + std::uint64_t{kSectionHeaderSize} * i;
    const std::optional<Record<kSectionHeaderSize>> section = file.record<kSectionHeaderSize>(at);
    if (!section) return Status::failure(Reason::kSectionHeaderOutOfRange, at);
    const std::uint32_t virtualSize = section->u32<kVirtualSizeOffset>();
    const std::uint32_t rawSize = section->u32<kSizeOfRawDataOffset>();
    const std::uint32_t pointer = section->u32<kPointerToRawDataOffset>();
    const std::uint64_t size = virtualSize != 0 ? virtualSize : rawSize;
    const std::uint64_t fileSize = std::min<std::uint64_t>(rawSize, size);
    if (!fits(image.size(), pointer, fileSize)) {
      return Status::failure(Reason::kRawDataOutOfRange, at + kPointerToRawDataOffset);
    }
    mapped.add({section->u32<kVirtualAddressOffset>(), size, pointer, fileSize});
  }
  mapped.order();
  return result;
}

// Where a directory's fixed part of length bytes lies, or why it does not.
Expected<Place> directoryPlace(const MappedImage& mapped, const Directory& directory,
                               std::uint64_t length) {
  const std::optional<Place> at = mapped.place(directory.rva);
  if (!at || at->remaining() < length) {
    return Status::failure(Reason::kDirectoryOutOfRange, directory.position);
  }
  return *at;
}

// A descriptor table's DLL names, to its terminator, a descriptor whose name RVA is 0. A table
// that ends among the zeros after a section's raw data ends at the first descriptor there, so it
// takes no more steps than the file has bytes.
Status readDescriptors(MappedImage& mapped, const Headers& headers, ImportKind kind,
                       std::vector<ImportName>& names) {
  const bool delay = kind == ImportKind::kDelay;
  const Directory& directory =
      headers.directories[delay ? kDelayImportDirectory : kImportDirectory];
  if (directory.rva == 0) return Status{};
  const std::uint32_t size = delay ? kDelayDescriptorSize : kImportDescriptorSize;
  const Expected<Place> start = directoryPlace(mapped, directory, size);
  if (!start) return start.status();
  for (Place at = *start;; at.offset += size) {
    if (at.remaining() < size) {
      return Status::failure(Reason::kDescriptorTableUnterminated, at.filePosition());
    }
    const std::uint32_t nameOffset = delay ? kDelayNameOffset : kImportNameOffset;
    std::uint64_t nameRva = mapped.u32(at, nameOffset);
    if (nameRva == 0) return Status{};
    // The old form of delay-load descriptor holds virtual addresses.
    if (delay && (mapped.u32(at, kDelayAttributesOffset) & kDelayRvaBased) == 0) {
      nameRva = nameRva >= headers.imageBase ? nameRva - headers.imageBase : ~std::uint64_t{0};
    }
    const Expected<std::string_view> name = mapped.string(nameRva, at.filePosition() + nameOffset);
    if (!name) return name.status();
    names.push_back({kind, *name, {}});
  }
}

// The export directory's DLL name and, in address table order, its forwarders.
Status readExports(MappedImage& mapped, const Headers& headers, std::vector<ImportName>& names,
                   std::string_view& exportName) {
  const Directory& directory = headers.directories[kExportDirectory];
  if (directory.rva == 0) return Status{};
  const Expected<Place> at = directoryPlace(mapped, directory, kExportDirectorySize);
  if (!at) return at.status();
  const std::uint64_t field = at->filePosition();
  if (const std::uint32_t nameRva = mapped.u32(*at, kExportNameOffset); nameRva != 0) {
    const Expected<std::string_view> name = mapped.string(nameRva, field + kExportNameOffset);
    if (!name) return name.status();
    exportName = *name;
  }
  const std::uint64_t count = mapped.u32(*at, kFunctionCountOffset);
  if (count == 0) return Status{};
  const std::optional<Place> functions = mapped.place(mapped.u32(*at, kFunctionsOffset));
  if (!functions || functions->remaining() / 4 < count) {
    return Status::failure(Reason::kImportNameOutOfRange, field + kFunctionsOffset);
  }
  // Entries among the zeros are unused ones: only those of the file's bytes are read.
  const std::uint64_t inFile =
      functions->offset < functions->range->fileSize
          ? std::min(count, (functions->range->fileSize - functions->offset + 3) / 4)
          : 0;
  const std::uint64_t low = directory.rva;
  const std::uint64_t high = low + directory.size;
  for (std::uint64_t k = 0; k < inFile; ++k) {
    Place entry = *functions;
    entry.offset += 4 * k;
    const std::uint64_t rva = mapped.u32(entry, 0);
    if (rva < low || rva >= high) continue;
    const Expected<std::string_view> forwarder = mapped.string(rva, entry.filePosition());
    if (!forwarder) return forwarder.status();
    const auto begin = static_cast<std::uint64_t>(
        reinterpret_cast<const std::uint8_t*>(forwarder->data()) - mapped.base());
    const std::optional<std::uint64_t> dot = mapped.lastDot(begin, begin + forwarder->size());
    if (!dot || *dot == begin) return Status::failure(Reason::kForwarderInvalid, begin);
    const std::size_t split = static_cast<std::size_t>(*dot - begin);
    names.push_back(
        {ImportKind::kForward, forwarder->substr(0, split), forwarder->substr(split + 1)});
  }
  return Status{};
}

bool mayBeApiSetName(std::string_view name) {
  if (name.size() < 4) return false;
  char prefix[4];
  for (int k = 0; k < 4; ++k) {
    const char c = name[k];
    prefix[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view folded(prefix, 4);
  return folded == "api-" || folded == "ext-";
}

}  // namespace

Expected<ImageImports> readImports(const std::uint8_t* data, std::size_t size) {
  const ImageBytes image(data, size);
  MappedImage mapped(image);
  const Expected<Headers> headers = readHeaders(image, mapped);
  if (!headers) return headers.status();
  ImageImports result;
  if (Status s = readDescriptors(mapped, *headers, ImportKind::kImport, result.names); !s) return s;
  if (Status s = readDescriptors(mapped, *headers, ImportKind::kDelay, result.names); !s) return s;
  if (Status s = readExports(mapped, *headers, result.names, result.exportName); !s) return s;
  return result;
}

std::vector<ImportHost> resolveImports(const Resolver& resolver, const ImageImports& imports,
                                       std::u16string_view importer) {
  std::vector<ImportHost> hosts;
  hosts.reserve(imports.names.size());
  std::u16string wide;
  for (const ImportName& name : imports.names) {
    // Neither layout takes a name for an API set name unless it begins with "api-" or "ext-"
    // (resolver.h, rule 1): a long name of another kind is not widened to be told so.
    if (!mayBeApiSetName(name.name)) {
      hosts.push_back({name, true, Resolution{}});
      continue;
    }
    wide.assign(name.name.begin(), name.name.end());
    for (std::size_t k = 0; k < wide.size(); ++k) {
      wide[k] = static_cast<char16_t>(static_cast<unsigned char>(name.name[k]));
    }
    // Wine's loader binds a delay load (the binary's helper calls LoadLibrary) and a forwarder
    // reached through GetProcAddress with no importer, and a forwarder reached through another
    // module's import with that module as the importer: the binary's own name counts for its
    // import directory alone.
    const std::u16string_view by =
        name.kind == ImportKind::kImport ? importer : std::u16string_view();
    ImportHost host{name, false, resolver.resolve(wide, by)};
    if (host.resolution.why == Unresolved::kNotApiSetName) {
      host.loadsItself = true;
      host.resolution = Resolution{};
    }
    hosts.push_back(host);
  }
  return hosts;
}

}  // namespace apiset
