/*
 * Builds the list of runs for the end-to-end tests: a module, or something else in its place, with
 * the exact output and status wanted. fileCase fills the common fields, and a block changes the
 * others before the case is added. Expected text comes from fixture::reportBytes over an
 * ApiSetMap, or is spelled out where single bytes matter. Status 0 goes with a complete report,
 * which may be empty, 1 with no usable module and no output, 2 with an error line, and 3 with
 * output that broke off.
 */
#include "e2e_cases.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "schema_fixture.h"

namespace apiset::e2e {

namespace {
using namespace std::string_literals;
using fixture::alias;
using fixture::single;

// Leaves content at kFile and the other fields at their defaults. Plain file cases are also picked
// up by moduleCases in end_to_end_test.cpp, where status 1 means that readTable must fail and any
// other status that it must succeed, so the status given here binds the library too.
EndToEndCase fileCase(std::string name, Place place, SchemaImage module, std::string stdoutBytes,
                      int status) {
  EndToEndCase c;
  c.name = std::move(name);
  c.place = place;
  c.module = std::move(module);
  c.expectedStdout = std::move(stdoutBytes);
  c.expectedStatus = status;
  return c;
}

SchemaImage moduleOf(std::vector<fixture::ApiSetSpec> apiSets) {
  return fixture::buildImage(std::move(apiSets)).bytes;
}

// "api-" and 100 x, then four names lying within it: 100 x, 98 x twice (at different places,
// so the second host is dropped), and an alias of 64 x that takes the host of the first.
SchemaImage longNamesSharingBytes() {
  // Only the first name's bytes stay in use; t1 to t4 hold places whose name offset and length are
  // overwritten below.
  fixture::BuiltImage built = fixture::buildImage(
      {single(u"api-" + std::u16string(100, u'x'), u"zero.dll"), single(u"t1", u"one.dll"),
       single(u"t2", u"two.dll"), single(u"t3", u"three.dll"), alias(u"t4", 1)});
  const std::uint32_t first = built.layout.nameOffsets[0];
  const auto nameWithin = [&](std::size_t entry, std::uint32_t byteShift, std::uint32_t units) {
    fixture::putU32(built.bytes, built.layout.entries[entry] + fixture::field::kNameOffset,
                    first + byteShift);
    // The length is stored in bytes and a unit takes two: 100 units are written as 200.
    fixture::putU32(built.bytes, built.layout.entries[entry] + fixture::field::kNameLength,
                    2 * units);
  };
  nameWithin(1, 8, 100);
  // The first name has 104 units. A shift of 10 bytes skips 5, so these 98 stop one unit before
  // its end; the next call skips 6 and stops exactly there.
  nameWithin(2, 10, 98);
  nameWithin(3, 12, 98);
  nameWithin(4, 8, 64);
  // The alias was built to refer to t1's own name, which no entry uses any more, so its reference
  // must move to the new offset too.
  fixture::putU32(built.bytes, built.layout.valueArrays[4] + fixture::field::kRefNameOffset,
                  first + 8);
  // A member of a local object is not moved from implicitly: without std::move the image would be
  // copied.
  return std::move(built.bytes);
}

// The table expected for fixture::sampleApiSets, written out separately, so a change there needs
// one here. Names differing only in case are separate keys: API-MS-Win-Core-Path-L1-1-0 has
// KernelBase.dll, its lower-case twin kernelbase.dll. A set without a host stays in the table with
// an empty one.
ApiSetMap sampleTable() {
  return {
      {u"API-MS-Win-Core-Path-L1-1-0", u"KernelBase.dll"},
      {u"Ext-MS-Win-AppModel-DeploymentVolumes-L1-1-0", u"AppXDeploymentServer.dll"},
      {u"Ext-MS-Win-Kernel32-Package-Current-L1-1-0", u"kernel.appcore.dll"},
      {u"Ext-MS-Win-Kernel32-Package-L1-1-2", u"kernel.appcore.dll"},
      {u"api-ms-win-core-com-l1-1-3", u"combase.dll"},
      {u"api-ms-win-core-console-l1-2-2", u"kernelbase.dll"},
      {u"api-ms-win-core-console-l2-2-0", u"kernelbase.dll"},
      {u"api-ms-win-core-debug-l1-1-2", u"kernelbase.dll"},
      {u"api-ms-win-core-errorhandling-l1-1-3", u"kernelbase.dll"},
      {u"api-ms-win-core-file-l1-2-4", u"kernelbase.dll"},
      {u"api-ms-win-core-handle-l1-1-0", u"kernelbase.dll"},
      {u"api-ms-win-core-heap-l2-1-0", u"kernelbase.dll"},
      {u"api-ms-win-core-libraryloader-l1-2-3", u"kernelbase.dll"},
      {u"api-ms-win-core-localization-l1-2-4", u"kernelbase.dll"},
      {u"api-ms-win-core-path-l1-1-0", u"kernelbase.dll"},
      {u"api-ms-win-core-processthreads-l1-1-3", u"kernel32.dll"},
      {u"api-ms-win-core-processthreads-l1-1-7", u"kernel32.dll"},
      {u"api-ms-win-core-processthreads-l1-1-8", u"kernel32.dll"},
      {u"api-ms-win-core-registry-l1-1-2", u"advapi32.dll"},
      {u"api-ms-win-core-rtlsupport-l1-2-1", u"ntdll.dll"},
      {u"api-ms-win-core-synch-l1-2-1", u"kernelbase.dll"},
      {u"api-ms-win-core-sysinfo-l1-2-6", u"kernelbase.dll"},
      {u"api-ms-win-core-winrt-l1-1-0", u"combase.dll"},
      {u"api-ms-win-crt-heap-l1-1-0", u"ucrtbase.dll"},
      {u"api-ms-win-crt-private-l1-1-0", u"ucrtbase.dll"},
      {u"api-ms-win-crt-runtime-l1-1-0", u"ucrtbase.dll"},
      {u"api-ms-win-crt-stdio-l1-1-0", u"ucrtbase.dll"},
      {u"api-ms-win-crt-string-l1-1-0", u"ucrtbase.dll"},
      {u"api-ms-win-eventing-provider-l1-1-0", u"kernelbase.dll"},
      {u"api-ms-win-gdi-dpiinfo-l1-1-0", u"gdi32.dll"},
      {u"api-ms-win-security-base-l1-2-2", u"kernelbase.dll"},
      {u"api-ms-win-security-lsalookup-l2-1-1", u"sechost.dll"},
      {u"api-ms-win-service-core-l1-1-5", u"sechost.dll"},
      {u"api-ms-win-shell-shellfolders-l1-1-0", u"windows.storage.dll"},
      {u"ext-ms-win-gdi-draw-l1-1-3", u"gdi32full.dll"},
      {u"ext-ms-win-kernel32-package-l1-1-2", u"kernel.appcore.dll"},
      {u"ext-ms-win-ntuser-window-l1-1-5", u"user32.dll"},
      {u"ext-ms-win-oobe-query-l1-1-0", u""},
      {u"ext-ms-win-rtcore-ntuser-sysparams-l1-1-0", u"win32u.dll"},
      {u"ext-ms-win-shell32-shellfolders-l1-1-1", u"shell32.dll"},
  };
}
}  // namespace

std::vector<EndToEndCase> endToEndCases() {
  const SchemaImage sample = fixture::buildImage(fixture::sampleApiSets()).bytes;
  const std::string sampleBytes = fixture::reportBytes(sampleTable());
  std::vector<EndToEndCase> cases;

  // A module found nowhere is no error, whereas the empty file of EmptyModule gives status 1.
  cases.push_back(fileCase("NoModuleAnywhere", Place::kNowhere, {}, "", 0));
  cases.push_back(
      fileCase("SampleInSystemDirectory", Place::kSystemDirectory, sample, sampleBytes, 0));
  // In end_to_end_test.cpp the system directory exists here as well, but without the module, so
  // the report can only come through Sysnative.
  cases.push_back(fileCase("SampleOnlyUnderSysnative", Place::kSysnative, sample, sampleBytes, 0));
  {
    EndToEndCase c =
        fileCase("ArgumentsChangeNothing", Place::kSystemDirectory, sample, sampleBytes, 0);
    c.arguments = {"--help", "-v", "C:\\Windows", ""};
    cases.push_back(std::move(c));
  }
  cases.push_back(fileCase("EmptyModule", Place::kSystemDirectory, {}, "", 1));
  {
    EndToEndCase c = fileCase("DirectoryInPlaceOfModule", Place::kSystemDirectory, {}, "", 1);
    c.content = Content::kDirectory;
    cases.push_back(std::move(c));
  }
  {
    EndToEndCase c = fileCase("SymlinkLoopInPlaceOfModule", Place::kSystemDirectory, {}, "", 2);
    // The link points to its own name, so opening it fails, and unlike the directory above this
    // must be reported on standard error.
    c.content = Content::kSymlinkLoop;
    c.expectsErrorLine = true;
    cases.push_back(std::move(c));
  }
  {
    // Opened without waiting for a writer; the size query then fails as for a device.
    EndToEndCase c = fileCase("FifoInPlaceOfModule", Place::kSystemDirectory, {}, "", 2);
    c.content = Content::kFifo;
    c.expectsErrorLine = true;
    // A blocking open would wait for a writer that never comes; the limit turns such a hang into a
    // failed test.
    c.endsWithin = std::chrono::seconds(1);
    cases.push_back(std::move(c));
  }
  {
    EndToEndCase c = fileCase("DeviceInPlaceOfModule", Place::kSystemDirectory, {}, "", 2);
    // placeModule links to /dev/zero, which has no end: a program reading up to end of file would
    // run until the limit stops it.
    c.content = Content::kCharacterDevice;
    c.expectsErrorLine = true;
    c.endsWithin = std::chrono::seconds(1);
    cases.push_back(std::move(c));
  }
  {
    EndToEndCase c = fileCase("SocketInPlaceOfModule", Place::kSystemDirectory, {}, "", 1);
    c.content = Content::kSocket;
    c.endsWithin = std::chrono::seconds(1);
    cases.push_back(std::move(c));
  }
  {
    fixture::ImageSpec plan;
    plan.apiSets = fixture::sampleApiSets();
    plan.sectionName = ".rdata";
    cases.push_back(fileCase("NoApisetSection", Place::kSystemDirectory,
                             fixture::buildImage(plan).bytes, "", 1));
  }
  // A namespace without API sets is still a valid module, so the empty report comes with status 0.
  cases.push_back(fileCase("EmptyNamespace", Place::kSystemDirectory,
                           fixture::buildImage(fixture::ImageSpec{}).bytes, "", 0));
  {
    // Two sound API sets decoded, then a value count of 3: nothing of them may be printed.
    std::vector<fixture::ApiSetSpec> apiSets = {
        single(u"api-a", u"a.dll"), single(u"api-b", u"b.dll"), single(u"api-c", u"c.dll")};
    apiSets[2].valueCount = 3;
    cases.push_back(
        fileCase("FailureAfterDecodedApiSets", Place::kSystemDirectory, moduleOf(apiSets), "", 1));
  }
  {
    // Each importer-specific API set shows its default host, not that of the API set whose name
    // its empty importer happens to point at.
    const std::vector<fixture::ApiSetSpec> apiSets = fixture::windows7ApiSets();
    ApiSetMap table;
    // emplace keeps the first host of a repeated name, the same rule that
    // LongNamesSharingTheirBytes expects of the program.
    for (const fixture::ApiSetSpec& apiSet : apiSets) table.emplace(apiSet.name, apiSet.host);
    cases.push_back(fileCase("Windows7ImporterSpecificHosts", Place::kSystemDirectory,
                             moduleOf(apiSets), fixture::reportBytes(table), 0));
  }
  // The two aliases refer to each other, so neither gets a host and the whole run fails.
  cases.push_back(fileCase("UnresolvableAliases", Place::kSystemDirectory,
                           moduleOf({alias(u"api-a", 1), alias(u"api-b", 0)}), "", 1));
  // The empty name sorts first, so the report starts with the arrow itself, although that set
  // comes second in the module.
  cases.push_back(fileCase("EmptyHostAndEmptyName", Place::kSystemDirectory,
                           moduleOf({single(u"api-empty-host", u""), single(u"", u"n.dll")}),
                           " => n.dll\r\napi-empty-host => \r\n", 0));
  // Order goes by code unit, not by letter: A is 0x41 and a is 0x61, so the upper-case name comes
  // first.
  cases.push_back(
      fileCase("NamesDifferingInCase", Place::kSystemDirectory,
               moduleOf({single(u"api-x", u"lower.dll"), single(u"API-X", u"upper.dll")}),
               "API-X => upper.dll\r\napi-x => lower.dll\r\n", 0));
  // The s suffix keeps the text after the NUL; a plain literal would be cut there. The line feed
  // inside the name comes out as CR LF, and n (0x6E) sorts before 0xE9.
  cases.push_back(fileCase("UnitsUpTo0xFFAreOneByte", Place::kSystemDirectory,
                           moduleOf({single(u"api-\u00e9\u0080", u"h\u00ff.dll"),
                                     single(u"api-nul-\0-lf-\n"s, u"x.dll")}),
                           "api-nul-\0-lf-\r\n => x.dll\r\napi-\xe9\x80 => h\xff.dll\r\n"s, 0));
  // Output stops just before the unit 0x0100: finished lines and the start of the name stay
  // written, while its tail and the api-4 line never appear.
  cases.push_back(
      fileCase("UnitAbove0xFFStopsTheReport", Place::kSystemDirectory,
               moduleOf({single(u"api-1", u"one.dll"), single(u"api-2", u"two.dll"),
                         single(u"api-3\u0100tail", u"three.dll"), single(u"api-4", u"four.dll")}),
               "api-1 => one.dll\r\napi-2 => two.dll\r\napi-3", 3));
  cases.push_back(
      fileCase("Unit0xFFFFStopsTheReport", Place::kSystemDirectory,
               moduleOf({single(u"api-1", u"one\uffff.dll"), single(u"api-2", u"two.dll")}),
               "api-1 => one", 3));
  cases.push_back(fileCase("LongNamesSharingTheirBytes", Place::kSystemDirectory,
                           longNamesSharingBytes(),
                           "api-" + std::string(100, 'x') + " => zero.dll\r\n" +
                               std::string(64, 'x') + " => one.dll\r\n" + std::string(98, 'x') +
                               " => two.dll\r\n" + std::string(100, 'x') + " => one.dll\r\n",
                           0));
  {
    // Entry i named after (i * 7919) mod 600, far from name order, with hosts in seven kinds.
    std::vector<fixture::ApiSetSpec> apiSets;
    ApiSetMap table;
    const auto text = [](const std::string& ascii) {
      // Widens char by char, which is right for ASCII only: where char is signed, a byte above
      // 0x7F would become a unit near 0xFFFF.
      return std::u16string(ascii.begin(), ascii.end());
    };
    for (std::size_t i = 0; i < 600; ++i) {
      // 7919 and 600 share no factor, so the 600 names are all different and emplace drops none.
      // Entry 1 gets number 119, entry 2 gets 238.
      const std::u16string name =
          text("api-ms-win-scattered-l" + std::to_string(i * 7919 % 600) + "-1-0");
      const std::u16string host = text("host" + std::to_string(i % 7) + ".dll");
      apiSets.push_back(single(name, host));
      table.emplace(name, host);
    }
    cases.push_back(fileCase("NamesInScatteredTableOrder", Place::kSystemDirectory,
                             moduleOf(apiSets), fixture::reportBytes(table), 0));
  }
  {
    EndToEndCase c = fileCase("StdoutOnDevFull", Place::kSystemDirectory, sample, "", 3);
    // Writes to /dev/full fail for lack of space. The expected output is empty because runProcess
    // does not read back from a device.
    c.stdoutToDevFull = true;
    cases.push_back(std::move(c));
  }
  {
    // The limit falls inside a line: the bytes up to it are written, the rest is a write error.
    EndToEndCase c = fileCase("FileSizeLimitBelowTheReport", Place::kSystemDirectory, sample,
                              sampleBytes.substr(0, 1000), 3);
    // Must equal the length of the prefix expected above. Passing the limit raises SIGXFSZ, whose
    // default action kills the process; runProcess would then give 128 plus the signal number, so
    // status 3 also shows that the program outlived the signal.
    c.fileSizeLimit = 1000;
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace apiset::e2e
