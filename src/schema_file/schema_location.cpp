/*
 * Finds which of two directories holds a file, building each candidate path as UTF-16 text and
 * converting it only to ask the host's file system. Each probe queries a directory, stores it in
 * the caller's string, joins the file name and tests the result. The second probe runs only when
 * the first finds nothing.
 */
#include <boost/filesystem/operations.hpp>

#include "schema_file/host_files.h"
#include "schema_file/schema_location.h"

namespace apiset {

namespace {
bool isSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// Anything but "not found" counts as present: a directory or an entry of unknown type too.
bool exists(const std::u16string& path) {
  const auto type = boost::filesystem::status(toHostPath(path)).type();
  return type != boost::filesystem::status_error && type != boost::filesystem::file_not_found;
}

std::u16string terminatedText(const char16_t* buffer) {
  std::u16string text;
  // The bound keeps the scan inside the buffer even if a query leaves no terminator.
  for (unsigned i = 0; i < kDirectoryBufferSize && buffer[i] != u'\0'; ++i) text += buffer[i];
  return text;
}
}  // namespace

std::u16string joinPath(const std::u16string& directory, const std::u16string& name) {
  std::u16string path = directory;
  if (name.empty()) return path;
  // path.back() needs the empty test before it. A path of C: joined with a.dll stays C:a.dll.
  if (!isSeparator(name.front()) && !path.empty() && !isSeparator(path.back()) &&
      path.back() != u':') {
    path += u'\\';
  }
  path += name;
  return path;
}

bool probeSystemDirectory(DirectoryQueries& queries, const std::u16string& fileName,
                          std::u16string& directory) {
  char16_t buffer[kDirectoryBufferSize] = {};
  if (queries.getSystemDirectory(buffer, kDirectoryBufferSize) == 0) return false;
  directory = terminatedText(buffer);
  return exists(joinPath(directory, fileName));
}

bool probeSysnativeDirectory(DirectoryQueries& queries, const std::u16string& fileName,
                             std::u16string& directory) {
  char16_t buffer[kDirectoryBufferSize] = {};
  if (queries.getWindowsDirectory(buffer, kDirectoryBufferSize) == 0) return false;
  directory = joinPath(terminatedText(buffer), u"Sysnative");
  return exists(joinPath(directory, fileName));
}

bool locateSchemaFile(DirectoryQueries& queries, const std::u16string& fileName,
                      std::u16string& directory) {
  // Clearing first means that two failed queries leave an empty text, not the caller's old one.
  // After a miss, directory holds the last text a successful query gave.
  directory.clear();
  return probeSystemDirectory(queries, fileName, directory) ||
         probeSysnativeDirectory(queries, fileName, directory);
}

}  // namespace apiset
