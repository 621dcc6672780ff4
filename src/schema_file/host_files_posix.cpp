#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ext/stdio_filebuf.h>

#include "schema_file/host_files.h"
#include "schema_file/utf8.h"

namespace apiset {

namespace {
// A stream over a descriptor that it owns: the same file buffer that std::ifstream reads through,
// opened with flags that std::ifstream cannot give.
class DescriptorStream final : public std::istream {
 public:
  explicit DescriptorStream(int fd)
      : std::istream(nullptr), buffer_(fd, std::ios_base::in | std::ios_base::binary) {
    rdbuf(&buffer_);
  }

 private:
  __gnu_cxx::stdio_filebuf<char> buffer_;
};
}  // namespace

boost::filesystem::path toHostPath(const std::u16string& path) {
  std::string text = utf16ToUtf8(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return boost::filesystem::path(text);
}

std::unique_ptr<std::istream> openForReading(const boost::filesystem::path& path) {
  // Opening a FIFO for reading waits for a writer, and some devices wait for their line; only a
  // non-blocking open is sure to return.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat kind {};
  if (::fstat(fd, &kind) == 0 && S_ISDIR(kind.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // A regular file is read as a blocking open reads it. Anything else stays non-blocking, so a
  // read of it ends at once, short, where it would wait.
  const int flags = ::fcntl(fd, F_GETFL);
  if (S_ISREG(kind.st_mode) && flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<DescriptorStream>(fd);
}

}  // namespace apiset
