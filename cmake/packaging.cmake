# What `cmake --install` puts where, and the packages that `cpack` makes of it: Debian packages of
# the native program (component program), the library (dev) and the Python module (python), and a
# zip of the Windows program.

# Debian's multiarch layout for the library, whatever the prefix: GNUInstallDirs chooses it only
# for /usr, but a tree configured for /usr/local is packaged at /usr. pkg-config and find_package
# search lib/<multiarch> under either prefix.
if(NOT WIN32 AND NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND
   EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
      "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

if(WIN32)
  # One folder that runs as it is unpacked.
  install(TARGETS apiset-table RUNTIME DESTINATION .)
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION .)
else()
  install(TARGETS apiset-table RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)

  # A directory or the module file in it as the program names it: a backslash is the host's
  # separator, and a separator goes between directory and name unless the directory ends in one.
  # An empty directory is never looked at.
  function(apiset_host_path directory name result)
    if(directory STREQUAL "" OR name STREQUAL "" OR directory MATCHES "[/\\\\:]$")
      set(path "${directory}${name}")
    else()
      set(path "${directory}/${name}")
    endif()
    string(REPLACE "\\" "/" path "${path}")
    set(${result} "${path}" PARENT_SCOPE)
  endfunction()

  # An mdoc line naming the path, or saying that this build has none.
  function(apiset_man_path directory name none result)
    if(directory STREQUAL "")
      set(${result} "${none}" PARENT_SCOPE)
    else()
      apiset_host_path("${directory}" "${name}" path)
      string(REPLACE "\"" "\\(dq" path "${path}")
      set(${result} ".Pa \"${path}\"" PARENT_SCOPE)
    endif()
  endfunction()

  set(none ".No none in this build")
  apiset_host_path("${APISET_WINDOWS_DIRECTORY}" "Sysnative" sysnative)
  apiset_man_path("${APISET_SYSTEM_DIRECTORY}" "" "${none}" APISET_MAN_SYSTEM_DIRECTORY)
  apiset_man_path("${APISET_WINDOWS_DIRECTORY}" "" "${none}" APISET_MAN_WINDOWS_DIRECTORY)
  apiset_man_path("${APISET_SYSTEM_DIRECTORY}" "apisetschema.dll"
                  "No \"no system directory in this build\"" APISET_MAN_SYSTEM_MODULE)
  apiset_man_path("${sysnative}" "apisetschema.dll"
                  "No \"no Windows directory in this build\"" APISET_MAN_SYSNATIVE_MODULE)
  # In the list of files the path is the argument of .It, so it goes in without its dot.
  string(REGEX REPLACE "^\\." "" APISET_MAN_SYSTEM_MODULE "${APISET_MAN_SYSTEM_MODULE}")
  string(REGEX REPLACE "^\\." "" APISET_MAN_SYSNATIVE_MODULE "${APISET_MAN_SYSNATIVE_MODULE}")
  configure_file("${PROJECT_SOURCE_DIR}/docs/apiset-table.1" "${PROJECT_BINARY_DIR}/apiset-table.1"
                 @ONLY)
  # Installed compressed, as Debian's policy has it: gzip -9n, with no name or time stamp inside,
  # so the same page gives the same bytes. Compressed when configured, like the page itself, so
  # that an install needs no build target.
  find_program(APISET_GZIP gzip REQUIRED)
  function(apiset_gzip source target)
    execute_process(COMMAND ${APISET_GZIP} -9n -c "${source}" OUTPUT_FILE "${target}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip ${source}: ${status}")
    endif()
  endfunction()
  apiset_gzip("${PROJECT_BINARY_DIR}/apiset-table.1" "${PROJECT_BINARY_DIR}/apiset-table.1.gz")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${PROJECT_SOURCE_DIR}/docs/debian/changelog")
  apiset_gzip("${PROJECT_SOURCE_DIR}/docs/debian/changelog" "${PROJECT_BINARY_DIR}/changelog.gz")
  install(FILES "${PROJECT_BINARY_DIR}/apiset-table.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT program)

  # The library as a CMake package, apiset-table, whose target is apiset::apiset, and as the
  # pkg-config module apiset.
  include(CMakePackageConfigHelpers)
  set(APISET_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/apiset-table)
  install(TARGETS apiset EXPORT apiset-targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
          PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/apiset COMPONENT dev)
  install(EXPORT apiset-targets NAMESPACE apiset:: FILE apiset-table-targets.cmake
          DESTINATION ${APISET_CMAKE_DIR} COMPONENT dev)
  configure_package_config_file(cmake/apiset-table-config.cmake.in
    ${PROJECT_BINARY_DIR}/apiset-table-config.cmake INSTALL_DESTINATION ${APISET_CMAKE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/apiset-table-config-version.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/apiset-table-config.cmake
                ${PROJECT_BINARY_DIR}/apiset-table-config-version.cmake
          DESTINATION ${APISET_CMAKE_DIR} COMPONENT dev)
  set(APISET_PC_DESCRIPTION "Reads the API set schema of Windows (apisetschema.dll)")
  configure_file(cmake/apiset-pkg-config.cmake.in ${PROJECT_BINARY_DIR}/apiset-pkg-config.cmake
                 @ONLY)
  install(SCRIPT ${PROJECT_BINARY_DIR}/apiset-pkg-config.cmake COMPONENT dev)
endif()

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VENDOR "the apiset-table authors")
# A contact as Debian's Maintainer field wants it, a name and an address; .invalid is reserved
# for addresses that reach no one, and the project takes no mail.
set(CPACK_PACKAGE_CONTACT "apiset-table authors <apiset-table@users.noreply.invalid>")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-win32")
else()
  set(CPACK_GENERATOR DEB)
  # Each component's description below begins with its own synopsis. CPack would put the
  # summary in front of every one, unless the summary is CPack's default.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
  # One package per component: the program keeps the project's name.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program dev)
  if(APISET_BUILD_PYTHON)
    list(APPEND CPACK_COMPONENTS_ALL python)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps names the libraries that the program and the module link, Boost's among them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME apiset-table)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
  string(CONCAT CPACK_DEBIAN_PROGRAM_DESCRIPTION "${PROJECT_DESCRIPTION}\n"
    "Reads a Windows system's apisetschema.dll and prints its API set redirection\n"
    "table, one line per API set naming the module that serves it, for use in\n"
    "scripts.\n"
    ".\n"
    "This build reads the Windows installation at ${APISET_WINDOWS_DIRECTORY}.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libapiset-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
    "C++ library that reads Windows API set schemas\n"
    "The static library apiset and its headers: it decodes the API set namespace\n"
    "of apisetschema.dll, in the layouts of Windows 7 and 8 and of Windows 10 and\n"
    "11, into the redirection table that apiset-table prints or into the whole\n"
    "namespace. Use it through CMake (find_package(apiset-table), the target\n"
    "apiset::apiset) or through pkg-config (apiset).")

  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-apiset-table)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The module is built for one version of Python 3, the default one.
  math(EXPR python_next "${Python_VERSION_MINOR} + 1")
  set(python_this "${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${python_this}~), python3 (<< ${Python_VERSION_MAJOR}.${python_next})")
  string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Python 3 module that reads Windows API set schemas\n"
    "The module apiset_table decodes the API set namespace of apisetschema.dll\n"
    "with the library that apiset-table uses, into plain Python values: the\n"
    "redirection table as (name, host) pairs, or the whole namespace. Run as\n"
    "python3 -m apiset_table, it prints schemas as JSON.")

  # Each package's copyright file and Debian changelog, in its own documentation folder.
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER "${component}" upper)
    set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
            DESTINATION ${docdir} COMPONENT ${component})
  endforeach()
endif()
include(CPack)
