/*
 * Turns one run into an exit status: a failed load returns before anything is printed, and failed
 * output shows only through out.failed(), since printReport returns nothing.
 */
#include "app/program.h"

#include <exception>

#include "app/load_sequence.h"

namespace apiset {

int runProgram(DirectoryQueries& queries, ReportStream& out, std::ostream& errors) {
  try {
    const Expected<ApiSetTable> table = loadApiSetTable(queries);
    if (!table) return kExitLoadFailed;
    printReport(*table, out);
    return out.failed() ? kExitReportIncomplete : kExitSuccess;
  } catch (const std::exception& error) {
    errors << "apiset-table: " << error.what() << std::endl;
    return kExitUnhandledError;
  }
}

}  // namespace apiset
