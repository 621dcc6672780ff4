#pragma once

#include <ostream>
#include <utility>

namespace apiset::test {

// Parameterised cases print as their name, as a case itself is too large to print. A test file
// brings this in with `using test::operator<<;` in the namespace of its cases.
template <typename Case,
          typename = decltype(std::declval<std::ostream&>() << std::declval<const Case&>().name)>
std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.name;
}

}  // namespace apiset::test
