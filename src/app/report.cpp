#include "report.h"

namespace apiset {

void printReport(const ApiSetMap& map, ReportStream& out) {
  for (const auto& [name, host] : map) {
    out.write(name);
    out.write(u" => ");
    out.write(host);
    out.endLine();
  }
}

}  // namespace apiset
