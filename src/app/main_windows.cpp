#include <iostream>

#include "program.h"
#include "wide_report_stream.h"
#include "windows_directory_queries.h"

int main() {
  apiset::WindowsDirectoryQueries queries;
  apiset::WideReportStream out(std::wcout);
  return apiset::runProgram(queries, out, std::cerr);
}
