#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "app/load_sequence.h"

namespace apiset {

// Standard output as the report sees it. Once failed, a stream writes nothing more.
class ReportStream {
 public:
  virtual ~ReportStream() = default;
  virtual void write(std::u16string_view text) = 0;
  // Writes the line end and flushes, so every complete line reaches the output at once.
  virtual void endLine() = 0;
  virtual bool failed() const = 0;
  // Whole lines one after another, lineUnits[k] units of text each, as write and endLine would
  // write them; a stream may turn all of them into its bytes before the first goes out.
  virtual void writeLines(std::u16string_view text, const std::vector<std::size_t>& lineUnits);
};

// One line per line of the table, in its order: name, " => ", host, line end, each read from the
// image shortly before it is written. Reading stops with the output, at most a batch of 64 KiB
// ahead of it, so a table of long strings costs what is written, not what it holds.
void printReport(const ApiSetTable& table, ReportStream& out);

}  // namespace apiset
