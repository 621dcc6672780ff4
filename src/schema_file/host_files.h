#pragma once

#include <istream>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

namespace apiset {

// The host's name for a path held as Windows UTF-16 text: unchanged on Windows; on other hosts
// UTF-8, with each backslash turned into the host's separator.
boost::filesystem::path toHostPath(const std::u16string& path);

// Opens the file for reading only, in binary mode, leaving it open to other readers and writers;
// destroying the stream closes it. Null where the file cannot be opened, and where the path names
// a directory, as opening one fails on Windows. The open never waits: a FIFO without a writer or
// a device that waits for its line opens at once, and reading such a file does not wait either.
std::unique_ptr<std::istream> openForReading(const boost::filesystem::path& path);

}  // namespace apiset
