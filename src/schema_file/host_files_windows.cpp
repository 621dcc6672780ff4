#include <string>

#include <boost/filesystem/fstream.hpp>

#include "schema_file/host_files.h"

namespace apiset {

// On Windows wchar_t is the UTF-16 code unit, so the text goes into the path unchanged.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be a UTF-16 code unit");

boost::filesystem::path toHostPath(const std::u16string& path) {
  return boost::filesystem::path(std::wstring(path.begin(), path.end()));
}

std::unique_ptr<std::istream> openForReading(const boost::filesystem::path& path) {
  // Boost's own open narrows the path through the ANSI code page for libstdc++, which loses
  // characters outside it; libstdc++'s wide open passes the UTF-16 text to the CRT unchanged. The
  // CRT opens with shared access by default, and opening a directory fails.
  auto stream = std::make_unique<boost::filesystem::ifstream>();
  stream->std::ifstream::open(path.c_str(), std::ios_base::in | std::ios_base::binary);
  if (!stream->is_open()) return nullptr;
  return stream;
}

}  // namespace apiset
