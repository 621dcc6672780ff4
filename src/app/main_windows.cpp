#include <cstdio>
#include <iostream>

#include <fcntl.h>
#include <io.h>

#include "app/crt_report_stream.h"
#include "app/program.h"
#include "schema_file/windows_directory_queries.h"

int main() {
  apiset::WindowsDirectoryQueries queries;
  // The stream writes CR LF itself, the bytes that text mode would make of a line feed.
  _setmode(_fileno(stdout), _O_BINARY);
  apiset::CrtReportStream out(stdout);
  return apiset::runProgram(queries, out, std::cerr);
}
