#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "schema_file/host_files.h"
#include "schema_file/utf8.h"

namespace apiset {

namespace {
class DescriptorFile final : public OpenFile {
 public:
  explicit DescriptorFile(int fd) : fd_(fd) {}
  ~DescriptorFile() override { ::close(fd_); }
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  bool stamp(FileStamp& out, boost::system::error_code& error) override {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
      error.assign(errno, boost::system::system_category());
      return false;
    }
    // The error that boost::filesystem::file_size gives for a path that is no regular file.
    if (!S_ISREG(status.st_mode)) {
      error.assign(EPERM, boost::system::system_category());
      return false;
    }
    out.size = static_cast<std::uint64_t>(status.st_size);
    out.modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
  }

  std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t chunk =
        std::min<std::size_t>(size, std::numeric_limits<std::ptrdiff_t>::max());
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, chunk);
      if (got >= 0) return got;
      if (errno != EINTR) return -1;
    }
  }

 private:
  int fd_;
};
}  // namespace

boost::filesystem::path toHostPath(const std::u16string& path) {
  std::string text = utf16ToUtf8(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return boost::filesystem::path(text);
}

std::unique_ptr<OpenFile> openForReading(const boost::filesystem::path& path) {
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
  return std::make_unique<DescriptorFile>(fd);
}

}  // namespace apiset
