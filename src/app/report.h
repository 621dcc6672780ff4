#pragma once

#include <string_view>

#include "apiset_types.h"

namespace apiset {

// Standard output as the report sees it. Once failed, a stream writes nothing more.
class ReportStream {
 public:
  virtual ~ReportStream() = default;
  virtual void write(std::u16string_view text) = 0;
  // Writes the line end and flushes, so every complete line reaches the output at once.
  virtual void endLine() = 0;
  virtual bool failed() const = 0;
};

// One line per API set, in the map's order: name, " => ", host, line end.
void printReport(const ApiSetMap& map, ReportStream& out);

}  // namespace apiset
