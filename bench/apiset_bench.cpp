// Decoding and resolution of large modules in both layouts, names in name order and scattered,
// and writing a large report; resolution beside a std::unordered_map of the same queries;
// readSchema and readCompactTable beside a plain read of the same entries on every shape of
// make-bench-module.
//   apiset_bench [--api-sets=N] [--module=FILE]... [benchmark options]
// N defaults to 1,000,000; each FILE (a real module, such as Wine's) adds resolution of its names
// and readSchema and readCompactTable beside the plain read.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "apiset/resolver.h"
#include "apiset/schema.h"
#include "app/byte_report_stream.h"
#include "app/mapped_work_memory.h"
#include "app/report.h"
#include "libapiset/image_reader.h"
#include "libapiset/schema_decoder.h"
#include "libapiset/schema_layout.h"
#include "module_shapes.h"
#include "named_shapes.h"

namespace {

using apiset::ApiSetTable;
using apiset::SchemaImage;

void decodeWith(benchmark::State& state, const SchemaImage& image,
                const apiset::DecodeOptions& options) {
  for (auto _ : state) {
    auto lines = std::make_unique<apiset::Expected<apiset::Table>>(
        apiset::readCompactTable(image.data(), image.size(), options));
    if (!*lines) {
      state.SkipWithError("the module did not decode");
      break;
    }
    benchmark::DoNotOptimize((*lines)->size());
    // The program never frees its table; neither is that part of decoding.
    state.PauseTiming();
    lines.reset();
    state.ResumeTiming();
  }
  state.counters["api_sets"] = static_cast<double>(state.range(0));
}

void decodeAndResolve(benchmark::State& state, const SchemaImage& image) {
  decodeWith(state, image, apiset::DecodeOptions{});
}

// The program's work memory, beside operator new's.
void decodeInProgramMemory(benchmark::State& state, const SchemaImage& image) {
  apiset::MappedWorkMemory memory;
  apiset::DecodeOptions options;
  options.memory = &memory;
  decodeWith(state, image, options);
}

void reportToNull(benchmark::State& state, const SchemaImage& image) {
  ApiSetTable table;
  std::copy(image.begin(), image.end(), table.image.makeRoom(image.size()));
  auto lines = apiset::readCompactTable(table.image.data(), table.image.size());
  if (!lines) {
    state.SkipWithError("the module did not decode");
    return;
  }
  table.lines = std::move(*lines);
  const int fd = ::open("/dev/null", O_WRONLY);
  if (fd < 0) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    apiset::ByteReportStream out(fd);
    apiset::printReport(table, out);
    if (out.failed()) {
      state.SkipWithError("the report failed");
      break;
    }
  }
  ::close(fd);
  state.counters["lines"] = static_cast<double>(table.lines.size());
}

// Making a Resolver, beside the program's decoding (DecodeResolve, Decode) on the same module.
void makeResolver(benchmark::State& state, const SchemaImage& image) {
  for (auto _ : state) {
    auto resolver = std::make_unique<apiset::Expected<apiset::Resolver>>(
        apiset::Resolver::make(image.data(), image.size()));
    if (!*resolver) {
      state.SkipWithError("the module did not decode");
      break;
    }
    // As with the decoded table, destroying the resolver is kept out of the time.
    state.PauseTiming();
    resolver.reset();
    state.ResumeTiming();
  }
}

// Queries of every API set's name, in an order unrelated to the table's: with another last number
// in the layout of Windows 10 and 11, behind "api-" in that of Windows 7 and 8, whose names lack
// the prefix there; every other name's case turned, as imports name API sets in any case. In table
// order: query k is of line k.
std::vector<std::u16string> queries(const std::vector<apiset::Redirection>& table, bool win7) {
  std::vector<std::u16string> names;
  for (std::size_t k = 0; k < table.size(); ++k) {
    std::u16string name = table[k].name.str();
    if (win7) {
      name = u"api-" + name;
    } else {
      name.back() = u'9';
    }
    if (k % 2 == 1) {
      for (char16_t& unit : name) {
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
      }
    }
    names.push_back(name + u".dll");
  }
  return names;
}

// Shuffled: in table order, or the fixed stride of the module shapes, queries would meet the
// module's data in an order that caches favour.
std::vector<std::u16string> shuffled(std::vector<std::u16string> names) {
  std::shuffle(names.begin(), names.end(), std::mt19937_64(7919));
  return names;
}

void resolveEach(benchmark::State& state, const SchemaImage& image, bool win7) {
  const auto resolver = apiset::Resolver::make(image.data(), image.size());
  const auto table = apiset::readTable(image.data(), image.size());
  if (!resolver || !table) {
    state.SkipWithError("the module did not decode");
    return;
  }
  const std::vector<std::u16string> names = shuffled(queries(*table, win7));
  std::size_t resolved = 0;
  for (auto _ : state) {
    for (const std::u16string& name : names) resolved += resolver->resolve(name) ? 1 : 0;
  }
  // A module of the bench's shapes resolves every name; a real one can have API sets without a
  // host.
  if (state.range(0) != 0 && resolved != state.iterations() * names.size()) {
    state.SkipWithError("a name did not resolve");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

// The yardstick of resolveEach: the same queries looked up in a std::unordered_map made of them,
// each to its host, as a caller that knows every query beforehand could.
void findEach(benchmark::State& state, const SchemaImage& image, bool win7) {
  const auto table = apiset::readTable(image.data(), image.size());
  if (!table) {
    state.SkipWithError("the module did not decode");
    return;
  }
  const std::vector<std::u16string> inOrder = queries(*table, win7);
  std::unordered_map<std::u16string, apiset::Text> hosts;
  for (std::size_t k = 0; k < inOrder.size(); ++k) hosts.emplace(inOrder[k], (*table)[k].host);
  const std::vector<std::u16string> names = shuffled(inOrder);
  std::size_t found = 0;
  for (auto _ : state) {
    for (const std::u16string& name : names) found += hosts.find(name) != hosts.end() ? 1 : 0;
  }
  if (found != state.iterations() * names.size()) state.SkipWithError("a name was not found");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

// The yardstick of readSchema: each entry's fields and value entries read in table order with the
// same range tests as the readers' and nothing more, no name compared, no alias followed, nothing
// kept but a sum of what was read. Layouts are tried as decodeNamespace tries them. Gives false
// when a range test fails.
namespace plain {

namespace win7 = apiset::layout::win7;
namespace win10 = apiset::layout::win10;
using apiset::ByteView;

bool addString(const ByteView& rawData, std::uint32_t offset, std::uint32_t length,
               std::uint64_t& sum) {
  const std::optional<apiset::TextSpan> text = rawData.string(offset, length);
  if (!text) return false;
  sum += text->position + text->units;
  return true;
}

bool readWin7(apiset::ImageBytes image, const ByteView& rawData, std::uint64_t& sum) {
  const auto header = rawData.record<win7::kHeaderSize>(0);
  if (!header) return false;
  const std::uint32_t count = header->u32<win7::kEntryCountOffset>();
  if (static_cast<std::uint32_t>(count * win7::kEntrySize) > rawData.size()) return false;
  const ByteView whole(image);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto entry = whole.record<win7::kEntrySize>(rawData.position() + win7::kHeaderSize +
                                                      std::uint64_t{win7::kEntrySize} * i);
    if (!entry) return false;
    if (!addString(rawData, entry->u32<win7::kNameOffsetOffset>(),
                   entry->u32<win7::kNameLengthOffset>(), sum)) {
      return false;
    }
    const std::uint32_t valuesOffset = entry->u32<win7::kValuesOffsetOffset>();
    const auto head = rawData.record<win7::kValueArrayHeadSize>(valuesOffset);
    if (!head) return false;
    constexpr std::uint32_t kValue0 = win7::kValueEntriesOffset;
    if (!addString(rawData, head->u32<kValue0 + win7::kHostOffsetOffset>(),
                   head->u32<kValue0 + win7::kHostLengthOffset>(), sum)) {
      return false;
    }
    const std::uint32_t valueCount = head->u32<win7::kValueCountOffset>();
    if (valueCount != 1 && valueCount != 2) return false;
    if (valueCount == 1) continue;
    // The second value, as the reader tells an importer-specific entry from an alias.
    sum += head->u32<kValue0 + win7::kRefNameOffsetOffset>();
    if (head->u32<kValue0 + win7::kRefNameLengthOffset>() != 0) continue;
    const auto value1 = rawData.record<win7::kValueEntrySize>(std::uint64_t{valuesOffset} +
                                                              win7::kValueArrayHeadSize);
    if (!value1) continue;
    addString(rawData, value1->u32<win7::kRefNameOffsetOffset>(),
              value1->u32<win7::kRefNameLengthOffset>(), sum);
    addString(rawData, value1->u32<win7::kHostOffsetOffset>(),
              value1->u32<win7::kHostLengthOffset>(), sum);
  }
  return true;
}

bool readWin10(const ByteView& rawData, std::uint64_t& sum) {
  const auto header = rawData.record<win10::kHeaderSize>(0);
  if (!header) return false;
  const std::uint32_t count = header->u32<win10::kCountOffset>();
  const auto table = rawData.slice(header->u32<win10::kEntryOffsetOffset>(),
                                   std::uint64_t{win10::kEntrySize} * count);
  if (!table) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto entry = table->record<win10::kEntrySize>(std::uint64_t{win10::kEntrySize} * i);
    if (!entry) return false;
    sum += entry->u32<win10::kEntryFlagsOffset>() + entry->u32<win10::kHashedLengthOffset>();
    if (!addString(rawData, entry->u32<win10::kNameOffsetOffset>(),
                   entry->u32<win10::kNameLengthOffset>(), sum)) {
      return false;
    }
    const std::uint32_t valueCount = entry->u32<win10::kValueCountOffset>();
    const auto values = rawData.slice(entry->u32<win10::kValuesOffsetOffset>(),
                                      std::uint64_t{win10::kValueEntrySize} * valueCount);
    if (!values) return false;
    for (std::uint32_t k = 0; k < valueCount; ++k) {
      const auto value =
          values->record<win10::kValueEntrySize>(std::uint64_t{win10::kValueEntrySize} * k);
      if (!value) return false;
      if (!addString(rawData, value->u32<win10::kImporterOffsetOffset>(),
                     value->u32<win10::kImporterLengthOffset>(), sum) ||
          !addString(rawData, value->u32<win10::kHostOffsetOffset>(),
                     value->u32<win10::kHostLengthOffset>(), sum)) {
        return false;
      }
    }
  }
  return true;
}

bool read(const SchemaImage& bytes, std::uint64_t& sum) {
  const apiset::ImageBytes image(bytes.data(), bytes.size());
  const apiset::Expected<ByteView> rawData = apiset::namespaceData(image);
  if (!rawData) return false;
  if (readWin7(image, *rawData, sum)) return true;
  if (rawData->readU32(win10::kVersionOffset).value_or(0) != win10::kVersion) return false;
  sum = 0;
  return readWin10(*rawData, sum);
}

}  // namespace plain

// A module of a make-bench-module shape, built outside the measurements when its first benchmark
// runs, and kept only until another shape is asked for: the shapes at a million take hundreds of
// MiB together.
const SchemaImage& shapeImage(const std::string& shape, std::size_t count) {
  static std::string built;
  static SchemaImage image;
  if (built != shape) {
    image = SchemaImage();
    image = apiset::bench::shapeModule(shape, count, apiset::bench::defaultUnits(shape, count));
    built = shape;
  }
  return image;
}

// readSchema of a module, which must decode exactly when fails is false. Timed by the clock
// around the call alone: pausing the benchmark's timers to free the result reads the process's
// CPU time, a system call that would weigh on a module of real size.
void readSchemaOf(benchmark::State& state, const SchemaImage& image, bool fails) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto schema = apiset::readSchema(image.data(), image.size());
    const auto end = std::chrono::steady_clock::now();
    if (static_cast<bool>(schema) == fails) {
      state.SkipWithError(fails ? "the module decoded" : "the module did not decode");
      break;
    }
    benchmark::DoNotOptimize(schema.status().reason);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

// readCompactTable of a module, timed as readSchemaOf is: at real size the table takes
// microseconds, which the pauses of decodeWith would outweigh.
void readTableOf(benchmark::State& state, const SchemaImage& image, bool fails) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto table = apiset::readCompactTable(image.data(), image.size());
    const auto end = std::chrono::steady_clock::now();
    if (static_cast<bool>(table) == fails) {
      state.SkipWithError(fails ? "the module decoded" : "the module did not decode");
      break;
    }
    benchmark::DoNotOptimize(table.status().reason);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void plainReadOf(benchmark::State& state, const SchemaImage& image) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t sum = 0;
    const bool read = plain::read(image, sum);
    const auto end = std::chrono::steady_clock::now();
    if (!read) {
      state.SkipWithError("a range test failed");
      break;
    }
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void readSchemaOfShape(benchmark::State& state, const std::string& shape, std::size_t count) {
  readSchemaOf(state, shapeImage(shape, count), apiset::bench::failsToDecode(shape));
}

void readTableOfShape(benchmark::State& state, const std::string& shape, std::size_t count) {
  readTableOf(state, shapeImage(shape, count), apiset::bench::failsToDecode(shape));
}

void plainReadOfShape(benchmark::State& state, const std::string& shape, std::size_t count) {
  plainReadOf(state, shapeImage(shape, count));
}

SchemaImage readModule(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return SchemaImage(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 1000000;
  std::vector<std::string> modules;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const char* prefix = "--api-sets=";
    const char* module = "--module=";
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
      count = std::strtoull(argv[i] + std::strlen(prefix), nullptr, 10);
    } else if (std::strncmp(argv[i], module, std::strlen(module)) == 0) {
      modules.emplace_back(argv[i] + std::strlen(module));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());

  // Built once, outside every measurement.
  const SchemaImage flat = apiset::fixture::buildImage(apiset::bench::flatApiSets(count)).bytes;
  const SchemaImage scattered =
      apiset::fixture::buildImage(apiset::bench::scatteredApiSets(count)).bytes;
  const SchemaImage chain = apiset::fixture::buildImage(apiset::bench::chainApiSets(count)).bytes;
  const SchemaImage win10Flat = apiset::bench::win10Module(apiset::bench::flatApiSets(count));
  const SchemaImage win10Scattered =
      apiset::bench::win10Module(apiset::bench::scatteredApiSets(count));
  const auto n = static_cast<std::int64_t>(count);
  benchmark::RegisterBenchmark("DecodeResolve/flat", decodeAndResolve, flat)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DecodeResolve/scattered", decodeAndResolve, scattered)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DecodeResolve/chain_worst_order", decodeAndResolve, chain)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DecodeResolve/scattered_program_memory", decodeInProgramMemory,
                               scattered)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Decode/win10_flat", decodeAndResolve, win10Flat)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Decode/win10_scattered", decodeAndResolve, win10Scattered)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Resolver/make_win10_scattered", makeResolver, win10Scattered)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Resolver/make_win7_scattered", makeResolver, scattered)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Resolver/resolve_win10_scattered", resolveEach, win10Scattered,
                               false)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("UnorderedMap/find_win10_scattered", findEach, win10Scattered, false)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Resolver/resolve_win7_scattered", resolveEach, scattered, true)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("UnorderedMap/find_win7_scattered", findEach, scattered, true)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  std::vector<SchemaImage> files;
  files.reserve(modules.size());
  for (const std::string& path : modules) {
    files.push_back(readModule(path));
    benchmark::RegisterBenchmark(("Resolver/resolve_file:" + path).c_str(), resolveEach,
                                 files.back(), false)
        ->Arg(0)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("UnorderedMap/find_file:" + path).c_str(), findEach, files.back(),
                                 false)
        ->Arg(0)
        ->Unit(benchmark::kMicrosecond);
  }
  // A module of real size reads in microseconds.
  const benchmark::TimeUnit shapeUnit =
      count < 100000 ? benchmark::kMicrosecond : benchmark::kMillisecond;
  for (const char* shape : apiset::bench::kShapeNames) {
    benchmark::RegisterBenchmark((std::string("ReadSchema/") + shape).c_str(), readSchemaOfShape,
                                 std::string(shape), count)
        ->Arg(n)
        ->UseManualTime()
        ->Unit(shapeUnit);
    benchmark::RegisterBenchmark((std::string("ReadTable/") + shape).c_str(), readTableOfShape,
                                 std::string(shape), count)
        ->Arg(n)
        ->UseManualTime()
        ->Unit(shapeUnit);
    benchmark::RegisterBenchmark((std::string("PlainRead/") + shape).c_str(), plainReadOfShape,
                                 std::string(shape), count)
        ->Arg(n)
        ->UseManualTime()
        ->Unit(shapeUnit);
  }
  for (const SchemaImage& file : files) {
    const std::string& path = modules[static_cast<std::size_t>(&file - files.data())];
    benchmark::RegisterBenchmark(("ReadSchema/file:" + path).c_str(), readSchemaOf, file, false)
        ->Arg(0)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("ReadTable/file:" + path).c_str(), readTableOf, file, false)
        ->Arg(0)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("PlainRead/file:" + path).c_str(), plainReadOf, file)
        ->Arg(0)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("Report/dev_null", reportToNull, flat)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Report/dev_null_scattered", reportToNull, scattered)
      ->Arg(n)
      ->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
