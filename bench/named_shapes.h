/*
 * Maps a shape's name to the module built for it and answers, from the name alone, what a caller
 * needs to know beforehand. shapeModule takes any string and builds the flat module for one it
 * doesn't recognise, so only knownShape tells a mistyped name from flat. A new shape needs an
 * entry in kShapeNames and a branch in shapeModule, and one in the other functions where their
 * fallback is wrong for it.
 */
#pragma once

// The modules of make-bench-module by shape name, shared by it and apiset_bench.

#include <cstddef>
#include <cstdint>
#include <string>

#include "module_shapes.h"

namespace apiset::bench {

// Every shape, in the order make-bench-module's usage lists them.
inline const char* const kShapeNames[] = {"flat",        "scattered",       "chain",
                                          "shared-name", "sliding-names",   "unwritable",
                                          "win10-flat",  "win10-scattered", "win10-sliding"};

inline bool takesUnits(const std::string& shape) {
  return shape == "shared-name" || shape == "sliding-names" || shape == "unwritable" ||
         shape == "win10-sliding";
}

inline bool knownShape(const std::string& shape) {
  for (const char* name : kShapeNames) {
    if (shape == name) return true;
  }
  return false;
}

// The default for unwritable follows count, so a count of 70000 gives 70000 units; a shape that
// takes no units still gets 300000, which shapeModule then ignores.
inline std::uint32_t defaultUnits(const std::string& shape, std::size_t count) {
  if (shape == "unwritable") return static_cast<std::uint32_t>(count);
  if (shape == "win10-sliding") return 1000000;
  return 300000;
}

// Whether the shape's module fails to decode, as shared-name and sliding-names do by design.
inline bool failsToDecode(const std::string& shape) {
  return shape == "shared-name" || shape == "sliding-names";
}

inline SchemaImage shapeModule(const std::string& shape, std::size_t count, std::uint32_t units) {
  const auto count32 = static_cast<std::uint32_t>(count);
  if (shape == "scattered") return fixture::buildImage(scatteredApiSets(count)).bytes;
  if (shape == "chain") return fixture::buildImage(chainApiSets(count)).bytes;
  if (shape == "shared-name") return overlappingNameModule(count, units, 0);
  if (shape == "sliding-names") return overlappingNameModule(count, units, 1);
  if (shape == "unwritable") return unwritableNamesModule(count32, units);
  if (shape == "win10-flat") return win10Module(flatApiSets(count));
  if (shape == "win10-scattered") return win10Module(scatteredApiSets(count));
  if (shape == "win10-sliding") return win10SlidingNamesModule(count32, units);
  return fixture::buildImage(flatApiSets(count)).bytes;
}

}  // namespace apiset::bench
