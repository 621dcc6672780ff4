# Boost::filesystem and Boost::system for a cross build, with Boost.Filesystem compiled as a
# static library from Debian's Boost source package (scripts/fetch-boost-source.sh).
#
# APISET_BOOST_SOURCE_DIR: the unpacked source tree, or the directory that holds it.
# APISET_BOOST_HEADERS: the Boost headers to compile against, the native build's by default.
#
# The source package is split into one include directory per library, so the headers come from
# the native installation, which is built from the same source package; the version check below
# holds the two together. Only its boost/ directory is put on the include path, through a link,
# as /usr/include itself would put the host's C library headers in front of the target's.

set(APISET_BOOST_HEADERS "/usr/include" CACHE PATH "Directory holding the boost/ headers")

set(_apiset_boost_tree "${APISET_BOOST_SOURCE_DIR}")
if(NOT EXISTS "${_apiset_boost_tree}/libs/filesystem/src")
  file(GLOB _apiset_boost_trees LIST_DIRECTORIES true "${APISET_BOOST_SOURCE_DIR}/boost1.74-*")
  list(LENGTH _apiset_boost_trees _apiset_tree_count)
  if(NOT _apiset_tree_count EQUAL 1)
    message(FATAL_ERROR "No single Boost 1.74 source tree in ${APISET_BOOST_SOURCE_DIR}; "
                        "run scripts/fetch-boost-source.sh")
  endif()
  set(_apiset_boost_tree "${_apiset_boost_trees}")
endif()

file(STRINGS "${APISET_BOOST_HEADERS}/boost/version.hpp" _apiset_header_version
     REGEX "^#define BOOST_VERSION [0-9]+")
file(STRINGS "${_apiset_boost_tree}/libs/config/include/boost/version.hpp" _apiset_source_version
     REGEX "^#define BOOST_VERSION [0-9]+")
if(NOT _apiset_header_version OR NOT _apiset_header_version STREQUAL _apiset_source_version)
  message(FATAL_ERROR "Boost headers in ${APISET_BOOST_HEADERS} (${_apiset_header_version}) do "
                      "not match the sources in ${_apiset_boost_tree} (${_apiset_source_version})")
endif()

set(_apiset_boost_include "${CMAKE_BINARY_DIR}/boost-include")
file(MAKE_DIRECTORY "${_apiset_boost_include}")
file(CREATE_LINK "${APISET_BOOST_HEADERS}/boost" "${_apiset_boost_include}/boost" SYMBOLIC)

file(GLOB _apiset_boost_filesystem_sources "${_apiset_boost_tree}/libs/filesystem/src/*.cpp")
add_library(apiset_boost_filesystem STATIC ${_apiset_boost_filesystem_sources})
target_include_directories(apiset_boost_filesystem SYSTEM PUBLIC "${_apiset_boost_include}")
target_include_directories(apiset_boost_filesystem PRIVATE
                           "${_apiset_boost_tree}/libs/filesystem/src")
# As Boost's own build does for a static library on a target with the BCrypt API.
target_compile_definitions(apiset_boost_filesystem
  PRIVATE BOOST_FILESYSTEM_SOURCE BOOST_FILESYSTEM_HAS_BCRYPT
  PUBLIC BOOST_FILESYSTEM_STATIC_LINK=1 BOOST_ALL_NO_LIB)
# Boost's sources are not ours to keep free of warnings.
target_compile_options(apiset_boost_filesystem PRIVATE -w)
target_link_libraries(apiset_boost_filesystem PUBLIC bcrypt)
add_library(Boost::filesystem ALIAS apiset_boost_filesystem)

# Boost.System 1.74 is header-only.
add_library(apiset_boost_system INTERFACE)
target_include_directories(apiset_boost_system SYSTEM INTERFACE "${_apiset_boost_include}")
target_compile_definitions(apiset_boost_system INTERFACE BOOST_ALL_NO_LIB)
add_library(Boost::system ALIAS apiset_boost_system)
