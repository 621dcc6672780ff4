#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "host_files.h"
#include "utf8.h"

namespace apiset {

boost::filesystem::path toHostPath(const std::u16string& path) {
  std::string text = utf16ToUtf8(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return boost::filesystem::path(text);
}

void openForReading(const boost::filesystem::path& path, boost::filesystem::ifstream& stream) {
  stream.open(path, std::ios_base::binary);
  boost::system::error_code error;
  if (stream.is_open() && boost::filesystem::is_directory(path, error)) stream.close();
}

}  // namespace apiset
