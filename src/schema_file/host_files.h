#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace apiset {

// The host's name for a path held as Windows UTF-16 text: unchanged on Windows; on other hosts
// UTF-8, with each backslash turned into the host's separator.
boost::filesystem::path toHostPath(const std::u16string& path);

// What tells one state of a file's bytes from another: its size and the time of its last write.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the host's own units and epoch
  bool operator==(const FileStamp& other) const {
    return size == other.size && modified == other.modified;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// A file opened for reading. Every query is about the open file itself, never about its path, so
// a file put in its place meanwhile is not seen.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // The file's stamp. False with error set where the file has no size to read: the query fails,
  // or it is not a regular file (a FIFO, a device).
  virtual bool stamp(FileStamp& out, boost::system::error_code& error) = 0;
  // Reads up to size bytes from the current position: the count read, 0 at end of file, or -1
  // when the read fails.
  virtual std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) = 0;
};

// Opens the file for reading only, in binary mode, leaving it open to other readers and writers;
// destroying the object closes it. Null where the file cannot be opened, and where the path names
// a directory, as opening one fails on Windows. The open never waits: a FIFO without a writer or
// a device that waits for its line opens at once, and reading such a file does not wait either.
std::unique_ptr<OpenFile> openForReading(const boost::filesystem::path& path);

}  // namespace apiset
