/*
 * Builds small PE images in memory, runs readImports over them and compares the names it returns,
 * or the reason and file offset at which it stops. One sound image with imports, delay imports and
 * forwarders is the base: it is read whole, cut at each length, and patched at offsets taken from
 * the layout that build fills in. Other cases lay out a single data section by hand, so that bytes
 * sit at known offsets. Both sorts of case pass through one parameterized test, which compares
 * names on success and offsets on failure. The last tests read a long descriptor table and pass
 * the names read on to resolveImports, with different importers.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiset/imports.h"
#include "case_names.h"
#include "pe_image_builder.h"
#include "schema_fixture.h"

namespace apiset {
namespace {

using fixture::PeImage;
using fixture::PeLayout;
using fixture::PeSection;

// The two section addresses leave a gap: the code section holds 0x100 bytes, so nothing is mapped
// from 0x1100 up to kData. One of the failing cases points a directory there.
constexpr std::uint32_t kCode = 0x1000;
constexpr std::uint32_t kData = 0x2000;

// Holds its text in strings of its own, so that what was read can be compared with literal lists
// and printed by the test framework.
struct Name {
  ImportKind kind;
  std::string name;
  std::string symbol;
  bool operator==(const Name& o) const {
    return kind == o.kind && name == o.name && symbol == o.symbol;
  }
};

// GoogleTest uses this to print a Name when a comparison fails. The space before the symbol is
// left out when there is no symbol, as with imports and delay imports.
std::ostream& operator<<(std::ostream& os, const Name& n) {
  return os << importKindName(n.kind) << " " << n.name << (n.symbol.empty() ? "" : " ") << n.symbol;
}

std::vector<Name> names(const ImageImports& imports) {
  std::vector<Name> out;
  for (const ImportName& n : imports.names) {
    out.push_back({n.kind, std::string(n.name), std::string(n.symbol)});
  }
  return out;
}

// Writes the value low byte first, as PE fields are stored: 0x90000 becomes 00 00 09 00. The
// position is an index into the vector and is not checked, so the four bytes must already exist.
void putU32(std::vector<std::uint8_t>& image, std::uint64_t at, std::uint32_t value) {
  for (int b = 0; b < 4; ++b) image[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
}
void putU16(std::vector<std::uint8_t>& image, std::uint64_t at, std::uint16_t value) {
  image[at] = static_cast<std::uint8_t>(value);
  image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A code section and a data section that holds the three directories.
PeImage soundImage(bool plus) {
  PeImage image;
  image.plus = plus;
  image.sections.push_back({kCode, std::vector<std::uint8_t>(0x100, 0xCC)});
  image.sections.push_back({kData, {}});
  // The reference is taken only after both sections are in the vector; another push_back could
  // move them and leave it dangling.
  PeSection& data = image.sections[1];
  // Directory 1 is the import table and 13 the delay import table. The size 40 covers two import
  // descriptors of 20 bytes with no terminator counted, while 96 covers three delay descriptors of
  // 32 bytes.
  image.directory(
      1, fixture::putImportTable(data, {"KERNEL32.dll", "api-ms-win-core-file-l1-1-0.dll"}), 40);
  image.directory(13, fixture::putDelayTable(data, {"api-ms-win-core-delay-l1-1-0.dll", "user32"}),
                  96);
  // Four exports, but only three forwarders: the empty string stands for an export that forwards
  // nowhere, and kSoundNames has no entry for it.
  fixture::putExports(image, data, "self.dll",
                      {"api-ms-win-core-fwd-l1-1-0.Func", "", "NTDLL.#12", "a.b.c"}, kCode);
  return image;
}

// The order is that of the reader: imports, delay imports, forwarders. A forwarder is split at its
// last dot, so "a.b.c" gives "a.b" and "c". Other cases rely on the positions: entry 0 is the
// first import and entry 4 the first forwarder, so an insertion here must be followed there.
const std::vector<Name> kSoundNames = {
    {ImportKind::kImport, "KERNEL32.dll", ""},
    {ImportKind::kImport, "api-ms-win-core-file-l1-1-0.dll", ""},
    {ImportKind::kDelay, "api-ms-win-core-delay-l1-1-0.dll", ""},
    {ImportKind::kDelay, "user32", ""},
    {ImportKind::kForward, "api-ms-win-core-fwd-l1-1-0", "Func"},
    {ImportKind::kForward, "NTDLL", "#12"},
    {ImportKind::kForward, "a.b", "c"},
};

class SoundImage : public ::testing::TestWithParam<bool> {};

TEST_P(SoundImage, ReadsTheThreeDirectoriesInOrder) {
  const std::vector<std::uint8_t> bytes = soundImage(GetParam()).build();
  const Expected<ImageImports> read = readImports(bytes.data(), bytes.size());
  // Stops the test on failure, because the lines below dereference the result.
  ASSERT_TRUE(read) << reasonName(read.status().reason) << " at " << read.status().offset;
  EXPECT_EQ(names(*read), kSoundNames);
  EXPECT_EQ(read->exportName, "self.dll");
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundImage, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pe32Plus" : "Pe32"; });

// Every prefix of a sound image fails as a cut one does, at a header, section header or raw data
// that the cut left out, or, cut where only padding is lost, reads as the whole does; no read goes
// past its end (the sanitizers' builds check the reads).
TEST(ImageCut, EveryPrefixFailsWithinItsBytesOrReadsWhole) {
  const std::vector<std::uint8_t> whole = soundImage(true).build();
  for (std::size_t size = 0; size < whole.size(); ++size) {
    // Each prefix is copied into an allocation of its own size. Passing the whole buffer with a
    // smaller size would let a read past the prefix land on valid bytes and go unnoticed. At size
    // 0 the data pointer may be null.
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + size);
    const Expected<ImageImports> read = readImports(cut.data(), cut.size());
    if (read) {
      EXPECT_EQ(names(*read), kSoundNames) << size;
    } else {
      // The reasons for bad directories and names are not accepted: a cut must be noticed while
      // headers and section ranges are checked, before a directory is followed into bytes that are
      // gone.
      const Reason r = read.status().reason;
      EXPECT_TRUE(r == Reason::kNotPeImage || r == Reason::kPeHeaderOutOfRange ||
                  r == Reason::kSectionHeaderOutOfRange || r == Reason::kRawDataOutOfRange)
          << size << ": " << reasonName(r);
      // The bound is the whole image's size and not the prefix's, because the position reported
      // may be that of a field the cut removed.
      EXPECT_LT(read.status().offset, whole.size()) << size;
    }
  }
}

// An image as a case builds it, and the position at which it must fail.
struct Built {
  // The offset counts from the start of the file and matters only for cases that must fail.
  std::vector<std::uint8_t> bytes;
  std::uint64_t offset = 0;
};

// The image is made by a function, so it is built when its test runs and not when the cases are
// listed. The name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
struct ReadCase {
  const char* name;
  std::function<Built()> build;
  Reason reason;                    // kNone: the image reads, to names
  std::vector<Name> expected = {};  // with kNone
};

using test::operator<<;

// The sound image, changed by patch once built.
std::function<Built()> patched(
    std::function<std::uint64_t(std::vector<std::uint8_t>&, const PeLayout&)> patch,
    bool plus = false) {
  // The patch and the flag are captured by value, since the returned function runs long after
  // patched has returned. The patch gets the finished bytes with the layout's file offsets, and
  // what it returns becomes the expected failure offset; cases that read successfully return 0,
  // which is not compared.
  return [patch, plus] {
    PeLayout layout;
    Built b{soundImage(plus).build(&layout)};
    b.offset = patch(b.bytes, layout);
    return b;
  };
}

// An image of one data section made by fill, whose raw data is as fill leaves it; virtualSize 0:
// as large as the raw data, so that nothing follows it.
std::function<Built()> withData(std::function<std::uint64_t(PeImage&, PeSection&)> fill,
                                std::uint32_t virtualSize = 0) {
  return [fill, virtualSize] {
    PeImage image;
    // A nonzero padding byte keeps a name that runs off its section from meeting a chance
    // terminator in the padding.
    image.padding = 'X';
    image.sections.push_back({kData, {}, 0});
    const std::uint64_t offsetInData = fill(image, image.sections[0]);
    // Set after fill has run. A size beyond the raw data, such as 0x1000 over 52 bytes, makes the
    // rest of the section read as zeros.
    if (virtualSize != 0) image.sections[0].virtualSize = virtualSize;
    PeLayout layout;
    Built b{image.build(&layout)};
    // The fill function returns an offset within its section, and the section's file position is
    // added here. The all-ones value, which cases that read successfully return, becomes 0 instead
    // of a wrapped sum.
    b.offset = offsetInData == ~std::uint64_t{0} ? 0 : layout.rawData[0] + offsetInData;
    return b;
  };
}

// What a fill function returns when its image must read without failure and there is no position
// to report.
const std::uint64_t kNoOffset = ~std::uint64_t{0};

class ReadCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadCases, FailAtTheirFirstFaultOrReadTheirNames) {
  const Built b = GetParam().build();
  const Expected<ImageImports> read = readImports(b.bytes.data(), b.bytes.size());
  // This check does not stop the test, so the result is tested again before it is dereferenced
  // below; a read that failed unexpectedly is already reported here.
  EXPECT_EQ(read.status().reason, GetParam().reason) << reasonName(read.status().reason);
  if (GetParam().reason == Reason::kNone) {
    if (read) {
      EXPECT_EQ(names(*read), GetParam().expected);
    }
  } else {
    // The reason alone would not show that the reader stopped at the intended fault; the offset
    // ties the failure to one field or string.
    EXPECT_EQ(read.status().offset, b.offset);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, ReadCases,
    ::testing::Values(
        ReadCase{"Empty", [] { return Built{}; }, Reason::kNotPeImage},
        ReadCase{"NoMz", patched([](auto& i, auto&) {
                   i[0] = 'X';
                   return 0;
                 }),
                 Reason::kNotPeImage},
        ReadCase{"CutBeforeLfanew",
                 [] {
                   // The file ends at 40, before the field at 60 (0x3C) that holds the PE header's
                   // position. The expected offset is that field's, although it lies past the end.
                   Built b{soundImage(false).build()};
                   b.bytes.resize(40);
                   b.offset = 60;
                   return b;
                 },
                 Reason::kPeHeaderOutOfRange},
        ReadCase{"CutInFileHeader",
                 [] {
                   Built b{soundImage(false).build()};
                   // Twelve bytes keep the signature and the section count at +6, but not the
                   // optional header's size at +20, which is therefore where the reader stops.
                   b.bytes.resize(PeImage::kPeHeader + 12);
                   b.offset = PeImage::kPeHeader + 20;  // SizeOfOptionalHeader
                   return b;
                 },
                 Reason::kPeHeaderOutOfRange},
        ReadCase{"CutInOptionalHeader",
                 [] {
                   PeLayout layout;
                   Built b{soundImage(true).build(&layout)};
                   // A PE32+ optional header has 112 bytes before its directories, so 100 cut it
                   // short. The failure is reported at the header's start, not at the cut.
                   b.bytes.resize(layout.optionalHeader + 100);
                   b.offset = layout.optionalHeader;
                   return b;
                 },
                 Reason::kPeHeaderOutOfRange},
        ReadCase{"NoPeSignature", patched([](auto& i, auto& l) {
                   // Damages the second letter of the signature; the offset expected is still
                   // where the signature starts.
                   i[l.peHeader + 1] = 'X';
                   return l.peHeader;
                 }),
                 Reason::kNotPeImage},
        ReadCase{"RomMagic", patched([](auto& i, auto& l) {
                   // 0x107 is the magic of a ROM image, neither PE32 (0x10B) nor PE32+ (0x20B).
                   putU16(i, l.optionalHeader, 0x107);
                   return l.optionalHeader;
                 }),
                 Reason::kOptionalHeaderInvalid},
        ReadCase{"OptionalHeaderWithoutDirectoryCount", patched([](auto& i, auto& l) {
                   // In PE32 the directory count occupies bytes 92 to 95 of the optional header,
                   // so a declared size of 90 excludes it. The bytes are still in the file; it is
                   // the declared size that must be respected.
                   putU16(i, l.peHeader + 20, 90);
                   return l.peHeader + 20;
                 }),
                 Reason::kOptionalHeaderInvalid},
        ReadCase{"SectionTablePastTheEnd",
                 [] {
                   // Headers alone, whose zeros read as empty sections up to the end.
                   PeLayout l;
                   Built b{PeImage{}.build(&l)};
                   putU16(b.bytes, l.peHeader + 6, 0xFFFF);
                   // Steps over the 40-byte headers that fit completely, to the first that does
                   // not. With 100 bytes left behind the table's start, the expected offset would
                   // be 80 bytes into the table.
                   b.offset = l.sectionTable;
                   while (b.offset + 40 <= b.bytes.size()) b.offset += 40;
                   return b;
                 },
                 Reason::kSectionHeaderOutOfRange},
        ReadCase{"RawDataPastTheEnd", patched([](auto& i, auto& l) {
                   // The raw data pointer is at +20 in the second section header. Its value is so
                   // near the 32-bit limit that adding a size of 0x100 or more in 32 bits would
                   // wrap to a small number and seem to fit.
                   putU32(i, l.sectionTable + 40 + 20, 0xFFFFFF00);
                   return l.sectionTable + 40 + 20;
                 }),
                 Reason::kRawDataOutOfRange},
        ReadCase{"ImportDirectoryOutsideEverySection", patched([](auto& i, auto& l) {
                   // Directory entries take 8 bytes each, address first, so +8 is the address of
                   // the import table.
                   putU32(i, l.directories + 8, 0x90000);
                   return l.directories + 8;
                 }),
                 Reason::kDirectoryOutOfRange},
        ReadCase{"ExportDirectoryAcrossTheSectionsEnd", patched([](auto& i, auto& l) {
                   // Reads the low two bytes of the data section's raw size, at +16 in the second
                   // header. Starting the 40-byte export directory 8 bytes before that end makes
                   // it begin inside the section and run out of it.
                   const std::uint32_t raw = i[l.sectionTable + 56] | i[l.sectionTable + 57] << 8;
                   putU32(i, l.directories, kData + raw - 8);
                   return l.directories;
                 }),
                 Reason::kDirectoryOutOfRange},
        ReadCase{"DirectoryInTheGapBetweenSections", patched([](auto& i, auto& l) {
                   // Address 0x1800 is behind the code section's 0x100 bytes and before the data
                   // section at 0x2000.
                   putU32(i, l.directories + 8 * 13, kCode + 0x800);
                   return l.directories + 8 * 13;
                 }),
                 Reason::kDirectoryOutOfRange},
        ReadCase{"NameRvaOutsideEverySection", withData([](PeImage& image, PeSection& s) {
                   // Ten words make two descriptors, the second an all-zero terminator. The name's
                   // address is the fourth word, at offset 12, and that field is reported because
                   // its target has no place in the file.
                   const std::uint32_t table = s.putU32s({0, 0, 0, 0x90000, 0, 0, 0, 0, 0, 0});
                   image.directory(1, table, 40);
                   return std::uint64_t{12};
                 }),
                 Reason::kImportNameOutOfRange},
        ReadCase{"NameWithoutNul", withData([](PeImage& image, PeSection& s) {
                   // The name follows the two descriptors directly, at offset 40. Here the address
                   // is good and the text is not, so the failure is at the string and not at the
                   // field that points to it.
                   s.putU32s({0, 0, 0, kData + 40, 0, 0, 0, 0, 0, 0});
                   image.directory(1, kData, 40);
                   s.put("kernel32.dll", false);
                   return std::uint64_t{40};
                 }),
                 Reason::kImportNameUnterminated},
        ReadCase{"DescriptorTableWithoutTerminator", withData([](PeImage& image, PeSection& s) {
                   const std::uint32_t name = s.put("a.dll");
                   s.align(4);
                   // The declared size is far larger than the section and cannot serve as the
                   // table's end; the section's bytes must. The name takes 6 bytes, aligned to 8,
                   // so thirty descriptors of 20 bytes end at 608.
                   image.directory(1, s.here(), 0xFFFFFFFF);
                   std::uint64_t end = 0;
                   for (int k = 0; k < 30; ++k) {
                     s.putU32s({0, 0, 0, name, 0});
                   }
                   end = s.data.size();
                   // Eight zero bytes are less than a descriptor and must not be taken for the
                   // terminator.
                   s.putU32s({0, 0});  // a part of one more
                   return end;
                 }),
                 Reason::kDescriptorTableUnterminated},
        ReadCase{"ForwarderWithoutDot", withData([](PeImage& image, PeSection& s) {
                   fixture::putExports(image, s, "x.dll", {"NODOT"}, kCode);
                   return std::uint64_t{44};  // behind the directory and its one address
                 }),
                 Reason::kForwarderInvalid},
        ReadCase{"ForwarderOfNoDll", withData([](PeImage& image, PeSection& s) {
                   // There is a dot, but no DLL name before it.
                   fixture::putExports(image, s, "x.dll", {".Func"}, kCode);
                   return std::uint64_t{44};
                 }),
                 Reason::kForwarderInvalid},
        ReadCase{"AddressTableLongerThanItsSection", withData([](PeImage& image, PeSection& s) {
                   fixture::putExports(image, s, "x.dll", {"a.b"}, kCode);
                   // At four bytes an entry, 0x40000000 entries take 0x100000000 bytes, which is 0
                   // in 32 bits; a product of that width would let the table pass as empty. The
                   // offset expected, 28, is the field with the table's address.
                   putU32(s.data, 20, 0x40000000);  // NumberOfFunctions
                   return std::uint64_t{28};
                 }),
                 Reason::kImportNameOutOfRange},
        ReadCase{"OldDelayDescriptorBelowImageBase", withData([](PeImage& image, PeSection& s) {
                   const std::uint32_t name = s.put("a.dll");
                   s.align(4);
                   image.directory(13, s.here(), 64);
                   // A first word of 0 marks the old format, whose fields are virtual addresses
                   // instead of offsets from the image base. The name's address is written without
                   // the base, so subtracting the base would go below zero. The descriptor starts
                   // at 8 and its name field is 4 further on.
                   s.putU32s({0, name, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                   return std::uint64_t{8 + 4};
                 }),
                 Reason::kImportNameOutOfRange}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Mapping, ReadCases,
    ::testing::Values(ReadCase{"NameInTheHeadersAtItsOwnOffset", patched([](auto& i, auto& l) {
                                 const char name[] = "inheaders.dll";
                                 // The array's size includes the terminating zero, so 14 bytes are
                                 // copied. Offset 0x300 is below the first section, where an
                                 // address equals the file offset.
                                 std::copy(name, name + sizeof name, i.begin() + 0x300);
                                 const std::uint32_t table =
                                     i[l.directories + 8] | i[l.directories + 9] << 8;
                                 // Turns the import table's address into a file offset: its
                                 // distance from the section's address, added to the section's raw
                                 // data position. Only the first descriptor's name field is
                                 // changed, so only entry 0 differs from kSoundNames.
                                 const std::uint64_t descriptor = l.rawData[1] + (table - kData);
                                 putU32(i, descriptor + 12, 0x300);
                                 return 0;
                               }),
                               Reason::kNone,
                               [] {
                                 std::vector<Name> n = kSoundNames;
                                 n[0].name = "inheaders.dll";
                                 return n;
                               }()},
                      ReadCase{"NameEndsWhereTheRawDataEnds",
                               withData(
                                   [](PeImage& image, PeSection& s) {
                                     s.putU32s({0, 0, 0, kData + 40, 0, 0, 0, 0, 0, 0});
                                     image.directory(1, kData, 40);
                                     // The name's last byte is the raw data's last, at offset 51.
                                     // The larger virtual size supplies the zero that ends it;
                                     // without that size the same layout is an unterminated name.
                                     s.put("zerofill.dll", false);
                                     return kNoOffset;
                                   },
                                   0x1000),
                               Reason::kNone,
                               {{ImportKind::kImport, "zerofill.dll", ""}}},
                      ReadCase{"NameAmongTheZerosIsEmpty",
                               withData(
                                   [](PeImage& image, PeSection& s) {
                                     // The raw data is 40 bytes long, so offset 0x800 is in the
                                     // zero-filled part. The descriptor is not a terminator, since
                                     // its name field is nonzero, and its empty name is still
                                     // listed.
                                     s.putU32s({0, 0, 0, kData + 0x800, 0, 0, 0, 0, 0, 0});
                                     image.directory(1, kData, 40);
                                     return kNoOffset;
                                   },
                                   0x1000),
                               Reason::kNone,
                               {{ImportKind::kImport, "", ""}}},
                      ReadCase{
                          "TableEndsAmongTheZeros",
                          withData(
                              [](PeImage& image, PeSection& s) {
                                const std::uint32_t name = s.put("a.dll");
                                s.align(4);
                                image.directory(1, s.here(), 40);
                                // Nine words: one full descriptor and four words of a second. The
                                // second's last word and the whole terminator come from the zeros
                                // behind the raw data.
                                s.putU32s({0, 0, 0, name, 0, 0, 0, 0, name});
                                return kNoOffset;
                              },
                              0x1000),
                          Reason::kNone,
                          {{ImportKind::kImport, "a.dll", ""}, {ImportKind::kImport, "a.dll", ""}}},
                      ReadCase{"OldDelayDescriptorOfVirtualAddresses",
                               withData([](PeImage& image, PeSection& s) {
                                 const std::uint32_t name = s.put("old.dll");
                                 s.align(4);
                                 image.directory(13, s.here(), 64);
                                 // The old format needs the image base added to the name's
                                 // address, and the sum has to fit in the descriptor's 32-bit
                                 // field.
                                 const auto va = static_cast<std::uint32_t>(image.imageBase + name);
                                 s.putU32s({0, va, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                                 return kNoOffset;
                               }),
                               Reason::kNone,
                               {{ImportKind::kDelay, "old.dll", ""}}},
                      ReadCase{"OverlappingNames",
                               withData([](PeImage& image, PeSection& s) {
                                 const std::uint32_t name = s.put("abcdef");
                                 s.align(4);
                                 image.directory(1, s.here(), 80);
                                 // Each name is a tail of one string, out of address order: 3
                                 // gives "def" and 5 gives "f". The results must keep the
                                 // descriptors' order.
                                 for (std::uint32_t k : {3u, 0u, 1u, 5u})
                                   s.putU32s({0, 0, 0, name + k, 0});
                                 s.putU32s({0, 0, 0, 0, 0});
                                 return kNoOffset;
                               }),
                               Reason::kNone,
                               {{ImportKind::kImport, "def", ""},
                                {ImportKind::kImport, "abcdef", ""},
                                {ImportKind::kImport, "bcdef", ""},
                                {ImportKind::kImport, "f", ""}}},
                      ReadCase{
                          "OverlappingLongNames",
                          withData([](PeImage& image, PeSection& s) {
                            // Longer than the reader scans afresh each time: it keeps their runs.
                            const std::uint32_t name = s.put(std::string(1000, 'x'));
                            s.align(4);
                            // A declared size of 0 does not make the table empty; it is read up to
                            // its terminator. The tails starting at 500, 0, 300, 999 and 100 have
                            // 500, 1000, 700, 1 and 900 characters.
                            image.directory(1, s.here(), 0);
                            for (std::uint32_t k : {500u, 0u, 300u, 999u, 100u}) {
                              s.putU32s({0, 0, 0, name + k, 0});
                            }
                            s.putU32s({0, 0, 0, 0, 0});
                            // The three short strings only reserve three address table entries,
                            // which are redirected below.
                            fixture::putExports(image, s, "x.dll", {"a.b", "a.b", "a.b"}, kCode);
                            // The forwarders' string, within the directory's range.
                            const std::uint32_t forwarded = s.put(std::string(600, 'y') + ".f");
                            // An export address counts as a forwarder only when it lies within the
                            // export directory's range, so the range is stretched over the string
                            // added after it. Otherwise the three addresses would be taken for
                            // code.
                            image.directory(0, image.directoryRva[0],
                                            s.here() - image.directoryRva[0]);
                            // The address table follows the 40-byte directory; subtracting kData
                            // turns its address into an index into the section's bytes. The
                            // entries then leave 500, 600 and 1 of the 600 letters before ".f".
                            const std::uint32_t table = image.directoryRva[0] + 40 - kData;
                            putU32(s.data, table, forwarded + 100);
                            putU32(s.data, table + 4, forwarded);
                            putU32(s.data, table + 8, forwarded + 599);
                            return kNoOffset;
                          }),
                          Reason::kNone,
                          {{ImportKind::kImport, std::string(500, 'x'), ""},
                           {ImportKind::kImport, std::string(1000, 'x'), ""},
                           {ImportKind::kImport, std::string(700, 'x'), ""},
                           {ImportKind::kImport, "x", ""},
                           {ImportKind::kImport, std::string(900, 'x'), ""},
                           {ImportKind::kForward, std::string(500, 'y'), "f"},
                           {ImportKind::kForward, std::string(600, 'y'), "f"},
                           {ImportKind::kForward, "y", "f"}}},
                      ReadCase{
                          "ForwardersSharingAString",
                          withData([](PeImage& image, PeSection& s) {
                            fixture::putExports(image, s, "x.dll", {"p.q.r", "a.b"}, kCode);
                            // The first forwarder's address, moved into its own string twice more.
                            const std::uint32_t first =
                                s.data[40] | s.data[41] << 8 | s.data[42] << 16 | s.data[43] << 24;
                            // The second entry now points at "q.r" within "p.q.r", so "a.b" is no
                            // longer reached and both forwarders end at the same dot and symbol.
                            putU32(s.data, 44, first + 2);
                            return kNoOffset;
                          }),
                          Reason::kNone,
                          {{ImportKind::kForward, "p.q", "r"}, {ImportKind::kForward, "q", "r"}}},
                      ReadCase{"DirectoriesPastNumberOfRvaAndSizesAreAbsent",
                               patched([](auto& i, auto& l) {
                                 // The count stands just before the directories. With 1 only the
                                 // export directory is left, so the import and delay entries must
                                 // be ignored although their bytes are still there; the forwarders
                                 // from entry 4 on remain.
                                 putU32(i, l.directories - 4, 1);
                                 return 0;
                               }),
                               Reason::kNone,
                               {kSoundNames.begin() + 4, kSoundNames.end()}},
                      ReadCase{"HugeDirectorySizes",
                               withData(
                                   [](PeImage& image, PeSection& s) {
                                     // An address table of a billion entries, its first
                                     // the raw data's last bytes, the rest zeros.
                                     s.putU32s({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                                     const std::uint32_t name = s.put("x.dll");
                                     const std::uint32_t target = s.put("a.b");
                                     s.align(4);
                                     const std::uint32_t table = s.putU32s({target});
                                     putU32(s.data, 12, name);
                                     // These entries take 0xEFFFFFC0 bytes and start at offset 52,
                                     // so they end at 0xEFFFFFF4, just within the section's
                                     // virtual size of 0xF0000000. The table is thus valid, and
                                     // just its first entry is not zero.
                                     putU32(s.data, 20, 0x3BFFFFF0);
                                     putU32(s.data, 28, table);
                                     // The directory's start plus this size exceeds 32 bits; a
                                     // wrapped end would fall below the forwarder's string and
                                     // exclude it.
                                     image.directory(0, kData, 0xFFFFFFFF);
                                     // An address of 0 means no import directory, whatever size is
                                     // given.
                                     image.directory(1, 0, 0xFFFFFFFF);
                                     return kNoOffset;
                                   },
                                   0xF0000000),
                               Reason::kNone,
                               {{ImportKind::kForward, "a", "b"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A table of many descriptors that all name one DLL is read once each, in order.
TEST(ManyDescriptors, ShareOneName) {
  PeImage image;
  image.sections.push_back({kData, {}});
  PeSection& s = image.sections[0];
  const std::uint32_t name = s.put("shared.dll");
  s.align(4);
  image.directory(1, s.here(), 0);
  constexpr int kCount = 20000;
  for (int k = 0; k < kCount; ++k) s.putU32s({0, 0, 0, name, 0});
  s.putU32s({0, 0, 0, 0, 0});
  const std::vector<std::uint8_t> bytes = image.build();
  const Expected<ImageImports> read = readImports(bytes.data(), bytes.size());
  ASSERT_TRUE(read);
  // Stops on a wrong count, so that a short or empty list cannot pass the loop below unseen.
  ASSERT_EQ(read->names.size(), std::size_t{kCount});
  for (const ImportName& n : read->names) EXPECT_EQ(n.name, "shared.dll");
}

// The hosts and reasons run parallel to the names read: four imports, one delay import, two
// forwarders. A change to the tables built in the test needs the same change in both lists of each
// case.
struct ResolveCase {
  const char* name;
  std::u16string importer;
  std::vector<std::string> hosts;  // "" where unresolved
  std::vector<Unresolved> why;
};

class ResolveImports : public ::testing::TestWithParam<ResolveCase> {};

// The API set has a host of its own for self.dll; only the import directory's name is resolved
// with the binary as the importer (Wine's loader: tests/wine/imports/).
TEST_P(ResolveImports, GivesEachKindItsHost) {
  // The set has default.dll as its general host and own.dll for self.dll, so the host returned
  // shows whether the importer was taken into account.
  const auto schema = fixture::buildWin10Image(
      {{u"api-ms-win-core-file-l1-1-0", {{u"", u"default.dll"}, {u"self.dll", u"own.dll"}}}});
  const Expected<Resolver> resolver = Resolver::make(schema.bytes.data(), schema.bytes.size());
  ASSERT_TRUE(resolver);
  PeImage image;
  image.sections.push_back({kData, {}});
  PeSection& data = image.sections[0];
  // The second name differs from the schema's in case and in its last number, 9 for 0, and must
  // still find the set. The third has the form of an API set name but is not in the schema.
  image.directory(1,
                  fixture::putImportTable(data, {"KERNEL32.dll", "API-MS-WIN-CORE-FILE-L1-1-9.DLL",
                                                 "api-ms-win-core-none-l1-1-0.dll",
                                                 "api-ms-win-core-file-l1-1-0/x.dll"}),
                  0);
  image.directory(13, fixture::putDelayTable(data, {"api-ms-win-core-file-l1-1-0.dll"}), 0);
  fixture::putExports(image, data, "self.dll", {"api-ms-win-core-file-l1-1-0.Func", "NTDLL.X"},
                      kCode);
  const std::vector<std::uint8_t> bytes = image.build();
  const Expected<ImageImports> read = readImports(bytes.data(), bytes.size());
  ASSERT_TRUE(read);
  const std::vector<ImportHost> hosts = resolveImports(*resolver, *read, GetParam().importer);
  ASSERT_EQ(hosts.size(), GetParam().hosts.size());
  for (std::size_t k = 0; k < hosts.size(); ++k) {
    const ImportHost& h = hosts[k];
    EXPECT_EQ(h.import.name, read->names[k].name);
    std::string host;
    // A name that is no API set has no host from the schema, so its own name is compared. The
    // other hosts are narrowed unit by unit, which is enough for the ASCII names used here.
    if (h.loadsItself) {
      host = std::string(h.import.name);
    } else {
      for (char16_t u : h.resolution.host.str()) host.push_back(static_cast<char>(u));
    }
    EXPECT_EQ(host, GetParam().hosts[k]) << k;
    EXPECT_EQ(h.resolution.why, GetParam().why[k]) << k;
  }
}

constexpr Unresolved kOk = Unresolved::kNone;
// A name with a path separator is no API set name, whatever it begins with: it loads itself.
const char* const kPathName = "api-ms-win-core-file-l1-1-0/x.dll";

// Only the second entry varies with the importer. A full path in other case counts as self.dll and
// gives own.dll; with no importer it falls back to default.dll. The delay import and the first
// forwarder stay at default.dll throughout.
INSTANTIATE_TEST_SUITE_P(
    Importers, ResolveImports,
    ::testing::Values(ResolveCase{"Named",
                                  u"self.dll",
                                  {"KERNEL32.dll", "own.dll", "", kPathName, "default.dll",
                                   "default.dll", "NTDLL"},
                                  {kOk, kOk, Unresolved::kNoSuchApiSet, kOk, kOk, kOk, kOk}},
                      ResolveCase{"PathInOtherCase",
                                  u"C:\\Windows\\SELF.DLL",
                                  {"KERNEL32.dll", "own.dll", "", kPathName, "default.dll",
                                   "default.dll", "NTDLL"},
                                  {kOk, kOk, Unresolved::kNoSuchApiSet, kOk, kOk, kOk, kOk}},
                      ResolveCase{"None",
                                  u"",
                                  {"KERNEL32.dll", "default.dll", "", kPathName, "default.dll",
                                   "default.dll", "NTDLL"},
                                  {kOk, kOk, Unresolved::kNoSuchApiSet, kOk, kOk, kOk, kOk}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apiset
