#include <cstdio>
#include <iostream>

#include "crt_report_stream.h"
#include "program.h"
#include "windows_directory_queries.h"

int main() {
  apiset::WindowsDirectoryQueries queries;
  apiset::CrtReportStream out(stdout);
  return apiset::runProgram(queries, out, std::cerr);
}
