#include <csignal>
#include <iostream>

#include <unistd.h>

#include "byte_report_stream.h"
#include "fixed_directories.h"
#include "fixed_directory_queries.h"
#include "program.h"
#include "utf8.h"

int main() {
  // A closed pipe is a write error like any other: the report stops and the status tells.
  std::signal(SIGPIPE, SIG_IGN);
  apiset::FixedDirectoryQueries queries(apiset::utf8ToUtf16(APISET_SYSTEM_DIRECTORY),
                                        apiset::utf8ToUtf16(APISET_WINDOWS_DIRECTORY));
  apiset::ByteReportStream out(STDOUT_FILENO);
  return apiset::runProgram(queries, out, std::cerr);
}
