#pragma once

#include <string>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/path.hpp>

namespace apiset {

// The host's name for a path held as Windows UTF-16 text: unchanged on Windows; on other hosts
// UTF-8, with each backslash turned into the host's separator.
boost::filesystem::path toHostPath(const std::u16string& path);

// Opens the file for reading only, in binary mode, leaving it open to other readers and writers.
// Leaves the stream closed where the path names a directory, as opening one fails on Windows.
void openForReading(const boost::filesystem::path& path, boost::filesystem::ifstream& stream);

}  // namespace apiset
