// Decoding and resolution of large modules in both layouts, names in name order and scattered,
// and writing a large report; resolution beside a std::unordered_map of the same queries.
//   apiset_bench [--api-sets=N] [--module=FILE]... [benchmark options]
// N defaults to 1,000,000; each FILE (a real module, such as Wine's) adds resolution of its names.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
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
#include "module_shapes.h"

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
