#pragma once

#include <cstddef>

namespace apiset {

// Writes all size bytes to fd. A descriptor that cannot take more for now (non-blocking, its
// reader slower than the writer) is waited on until it can; an interrupted call is repeated. False
// on a real write error, with the bytes before it written.
bool writeAll(int fd, const char* data, std::size_t size);

}  // namespace apiset
