#include "app/fd_output.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace apiset {

namespace {
// Waits until fd can take more bytes. Whatever the descriptor reports besides that (an error, a
// hang-up) is left for the next write to report.
bool waitUntilWritable(int fd) {
  pollfd entry{};
  entry.fd = fd;
  entry.events = POLLOUT;
  for (;;) {
    const int ready = ::poll(&entry, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR && errno != EAGAIN) return false;
  }
}
}  // namespace

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitUntilWritable(fd)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace apiset
