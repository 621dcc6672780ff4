#pragma once

// The benchmarks' modules, shared by the in-process benchmarks and the whole-program run.

#include <cstddef>
#include <string>
#include <vector>

#include "schema_fixture.h"

namespace apiset::bench {

inline std::u16string benchName(std::size_t i) {
  const std::string text = "api-ms-win-bench-l" + std::to_string(i) + "-1-0";
  return std::u16string(text.begin(), text.end());
}

// count single-value API sets.
inline std::vector<fixture::ApiSetSpec> flatApiSets(std::size_t count) {
  std::vector<fixture::ApiSetSpec> apiSets;
  apiSets.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    apiSets.push_back(fixture::single(benchName(i), u"kernelbase.dll"));
  }
  return apiSets;
}

// count aliases in one chain queued in the worst order: each refers to the one after it in table
// order, the last to a single-value API set at the end of the table.
inline std::vector<fixture::ApiSetSpec> chainApiSets(std::size_t count) {
  std::vector<fixture::ApiSetSpec> apiSets;
  apiSets.reserve(count + 1);
  for (std::size_t i = 0; i < count; ++i) apiSets.push_back(fixture::alias(benchName(i), i + 1));
  apiSets.push_back(fixture::single(benchName(count), u"kernelbase.dll"));
  return apiSets;
}

}  // namespace apiset::bench
