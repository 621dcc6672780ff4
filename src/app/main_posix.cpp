#include <csignal>
#include <iostream>

#include <unistd.h>

#include "app/byte_report_stream.h"
#include "app/fixed_directories.h"
#include "app/program.h"
#include "schema_file/fixed_directory_queries.h"
#include "schema_file/utf8.h"

int main() {
  // A closed pipe and a file-size limit are write errors like any other (EPIPE, EFBIG): the report
  // stops and the status tells, where the signals would end the run with no status of ours.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  apiset::FixedDirectoryQueries queries(apiset::utf8ToUtf16(APISET_SYSTEM_DIRECTORY),
                                        apiset::utf8ToUtf16(APISET_WINDOWS_DIRECTORY));
  apiset::ByteReportStream out(STDOUT_FILENO);
  return apiset::runProgram(queries, out, std::cerr);
}
