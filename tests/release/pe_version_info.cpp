// Prints the version resource of a PE file as Windows reads it for the file's properties: the
// fixed file information and every string of every string table, one "key value" line each, the
// string table's language and code page in front in upper case (Windows ignores their case).
// With --manifest, the bytes of the application manifest instead, the resource that Windows reads
// when it starts the program.
//   pe-version-info [--manifest] FILE
// Exit status 1, with a line on standard error, when the file holds no such readable resource.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class Image {
 public:
  explicit Image(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  bool holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  bool u16(std::uint64_t offset, std::uint32_t& value) const {
    if (!holds(offset, 2)) return false;
    value = bytes_[offset] | bytes_[offset + 1] << 8;
    return true;
  }
  bool u32(std::uint64_t offset, std::uint32_t& value) const {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (!u16(offset, low) || !u16(offset + 2, high)) return false;
    value = low | high << 16;
    return true;
  }
  std::uint64_t size() const { return bytes_.size(); }
  char byte(std::uint64_t offset) const { return static_cast<char>(bytes_[offset]); }

 private:
  std::vector<unsigned char> bytes_;
};

struct Section {
  std::uint32_t virtualAddress;
  std::uint32_t virtualSize;
  std::uint32_t rawSize;
  std::uint32_t rawOffset;
};

struct Pe {
  std::vector<Section> sections;
  std::uint32_t resourceRva = 0;
};

bool fail(const std::string& reason) {
  std::cerr << "pe-version-info: " << reason << '\n';
  return false;
}

bool readHeaders(const Image& image, Pe& pe) {
  std::uint32_t peOffset = 0;
  std::uint32_t signature = 0;
  if (!image.u32(0x3C, peOffset) || !image.u32(peOffset, signature) || signature != 0x4550) {
    return fail("not a PE image");
  }
  const std::uint64_t coff = std::uint64_t{peOffset} + 4;
  std::uint32_t sectionCount = 0;
  std::uint32_t optionalSize = 0;
  std::uint32_t magic = 0;
  if (!image.u16(coff + 2, sectionCount) || !image.u16(coff + 16, optionalSize) ||
      !image.u16(coff + 20, magic)) {
    return fail("truncated COFF header");
  }
  const std::uint64_t optional = coff + 20;
  // The data directories follow the PE32 or the PE32+ fields; the resource table is the third.
  const std::uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
  std::uint32_t directoryCount = 0;
  if (!image.u32(directories - 4, directoryCount) || directoryCount < 3 ||
      !image.u32(directories + 16, pe.resourceRva) || pe.resourceRva == 0) {
    return fail("no resource table");
  }
  const std::uint64_t table = optional + optionalSize;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t header = table + 40 * std::uint64_t{i};
    Section section{};
    if (!image.u32(header + 8, section.virtualSize) ||
        !image.u32(header + 12, section.virtualAddress) ||
        !image.u32(header + 16, section.rawSize) || !image.u32(header + 20, section.rawOffset)) {
      return fail("truncated section table");
    }
    pe.sections.push_back(section);
  }
  return true;
}

bool fileOffset(const Pe& pe, std::uint32_t rva, std::uint64_t& offset) {
  for (const Section& section : pe.sections) {
    if (rva >= section.virtualAddress && rva - section.virtualAddress < section.rawSize) {
      offset = std::uint64_t{section.rawOffset} + (rva - section.virtualAddress);
      return true;
    }
  }
  return false;
}

// The entry of a resource directory with the given id, or its first entry when id is negative.
bool directoryEntry(const Image& image, std::uint64_t root, std::uint32_t directory, long id,
                    std::uint32_t& target) {
  std::uint32_t named = 0;
  std::uint32_t numbered = 0;
  if (!image.u16(root + directory + 12, named) || !image.u16(root + directory + 14, numbered)) {
    return false;
  }
  for (std::uint32_t i = 0; i < named + numbered; ++i) {
    const std::uint64_t entry = root + directory + 16 + 8 * std::uint64_t{i};
    std::uint32_t name = 0;
    if (!image.u32(entry, name) || !image.u32(entry + 4, target)) return false;
    if (id < 0 || (i >= named && name == static_cast<std::uint32_t>(id))) return true;
  }
  return false;
}

// The data of the resource of a type and an id (its first when id is negative), in Windows' order:
// type, then name, then the first language.
bool findResource(const Image& image, const Pe& pe, long typeId, long id, const char* what,
                  std::uint64_t& offset, std::uint32_t& size) {
  std::uint64_t root = 0;
  if (!fileOffset(pe, pe.resourceRva, root)) return fail("resource table outside the sections");
  const std::uint32_t subdirectory = 0x80000000u;
  std::uint32_t type = 0;
  std::uint32_t name = 0;
  std::uint32_t language = 0;
  if (!directoryEntry(image, root, 0, typeId, type) || !(type & subdirectory)) {
    return fail(std::string("no ") + what);
  }
  if (!directoryEntry(image, root, type & ~subdirectory, id, name)) {
    return fail(std::string("no ") + what + " of id " + std::to_string(id));
  }
  if (!(name & subdirectory) || !directoryEntry(image, root, name & ~subdirectory, -1, language) ||
      (language & subdirectory)) {
    return fail(std::string("malformed ") + what + " directory");
  }
  std::uint32_t dataRva = 0;
  if (!image.u32(root + language, dataRva) || !image.u32(root + language + 4, size) ||
      !fileOffset(pe, dataRva, offset) || !image.holds(offset, size)) {
    return fail(std::string(what) + " data outside the image");
  }
  return true;
}

std::uint64_t aligned(std::uint64_t offset, std::uint64_t base) {
  return base + ((offset - base + 3) & ~std::uint64_t{3});
}

// UTF-16 text up to its terminator or the limit, non-ASCII code units as \uXXXX.
std::string text(const Image& image, std::uint64_t offset, std::uint64_t limit,
                 std::uint64_t& end) {
  std::string result;
  std::uint32_t unit = 0;
  end = offset;
  while (end + 2 <= limit && image.u16(end, unit)) {
    end += 2;
    if (unit == 0) break;
    if (unit >= 0x20 && unit < 0x7F) {
      result += static_cast<char>(unit);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
      result += escaped;
    }
  }
  return result;
}

// One node of the version information tree: length, value length, type, key, value, children.
struct Node {
  std::string key;
  std::uint64_t value = 0;
  std::uint32_t valueLength = 0;
  std::uint32_t type = 0;
  std::uint64_t children = 0;
  std::uint64_t end = 0;
};

bool readNode(const Image& image, std::uint64_t base, std::uint64_t offset, std::uint64_t limit,
              Node& node) {
  std::uint32_t length = 0;
  if (!image.u16(offset, length) || !image.u16(offset + 2, node.valueLength) ||
      !image.u16(offset + 4, node.type) || length < 6 || length > limit - offset) {
    return fail("malformed version information node");
  }
  node.end = offset + length;
  std::uint64_t keyEnd = 0;
  node.key = text(image, offset + 6, node.end, keyEnd);
  node.value = aligned(keyEnd, base);
  // Text values count UTF-16 code units, binary values bytes.
  const std::uint64_t valueBytes =
      node.type == 1 ? 2 * std::uint64_t{node.valueLength} : node.valueLength;
  if (node.value > node.end || valueBytes > node.end - node.value) {
    return fail("version information value outside its node");
  }
  node.children = aligned(node.value + valueBytes, base);
  return true;
}

template <typename Visit>
bool eachChild(const Image& image, std::uint64_t base, const Node& parent, Visit visit) {
  for (std::uint64_t offset = parent.children; offset < parent.end;) {
    Node child;
    if (!readNode(image, base, offset, parent.end, child) || !visit(child)) return false;
    offset = aligned(child.end, base);
  }
  return true;
}

std::string dottedVersion(std::uint32_t high, std::uint32_t low) {
  return std::to_string(high >> 16) + '.' + std::to_string(high & 0xFFFF) + '.' +
         std::to_string(low >> 16) + '.' + std::to_string(low & 0xFFFF);
}

bool printVersionInfo(const Image& image, std::uint64_t base, std::uint32_t size) {
  Node root;
  if (!readNode(image, base, base, base + size, root)) return false;
  if (root.key != "VS_VERSION_INFO") return fail("version resource without VS_VERSION_INFO");
  std::uint32_t fixed[6] = {};
  for (unsigned i = 0; i < 6; ++i) {
    if (root.valueLength < 52 || !image.u32(root.value + 4 * i, fixed[i])) {
      return fail("no fixed file information");
    }
  }
  if (fixed[0] != 0xFEEF04BDu) return fail("fixed file information without its signature");
  std::cout << "FixedFileVersion " << dottedVersion(fixed[2], fixed[3]) << '\n'
            << "FixedProductVersion " << dottedVersion(fixed[4], fixed[5]) << '\n';
  return eachChild(image, base, root, [&](const Node& block) {
    if (block.key == "StringFileInfo") {
      return eachChild(image, base, block, [&](const Node& table) {
        return eachChild(image, base, table, [&](const Node& entry) {
          std::uint64_t end = 0;
          std::string language = table.key;
          for (char& c : language)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          std::cout << language << ' ' << entry.key << ' '
                    << text(image, entry.value, entry.children, end) << '\n';
          return true;
        });
      });
    }
    if (block.key == "VarFileInfo") {
      return eachChild(image, base, block, [&](const Node& var) {
        for (std::uint32_t i = 0; i + 4 <= var.valueLength; i += 4) {
          std::uint32_t language = 0;
          std::uint32_t codePage = 0;
          if (!image.u16(var.value + i, language) || !image.u16(var.value + i + 2, codePage)) {
            return false;
          }
          char pair[16];
          std::snprintf(pair, sizeof pair, "%04X%04X", static_cast<unsigned>(language),
                        static_cast<unsigned>(codePage));
          std::cout << var.key << ' ' << pair << '\n';
        }
        return true;
      });
    }
    return true;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool manifest = argc == 3 && std::string(argv[1]) == "--manifest";
  if (argc != 2 && !manifest) {
    std::cerr << "usage: pe-version-info [--manifest] FILE\n";
    return 2;
  }
  const char* path = argv[argc - 1];
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << "pe-version-info: cannot open " << path << '\n';
    return 2;
  }
  const Image image(std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {}));
  Pe pe;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  if (!readHeaders(image, pe)) return 1;
  if (manifest) {
    // The manifest that Windows reads when it starts a program: RT_MANIFEST (24), id 1.
    if (!findResource(image, pe, 24, 1, "manifest resource", offset, size)) return 1;
    for (std::uint32_t k = 0; k < size; ++k) std::cout << image.byte(offset + k);
    return 0;
  }
  // RT_VERSION is resource type 16; Windows takes its first name and language.
  if (!findResource(image, pe, 16, -1, "version resource", offset, size) ||
      !printVersionInfo(image, offset, size)) {
    return 1;
  }
  return 0;
}
