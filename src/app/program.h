#pragma once

#include <ostream>

#include "app/report.h"
#include "schema_file/directory_queries.h"

namespace apiset {

enum ExitStatus : int {
  kExitSuccess = 0,
  kExitLoadFailed = 1,
  kExitUnhandledError = 2,  // an error raised by the filesystem or the allocator
  kExitReportIncomplete = 3,
};

// The whole run: load the table and print it. Errors raised as exceptions end the run here, with
// one line naming the error on errors.
int runProgram(DirectoryQueries& queries, ReportStream& out, std::ostream& errors);

}  // namespace apiset
