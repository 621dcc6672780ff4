# What `cmake --install` puts where, and the packages that `cpack` makes of it: Debian packages of
# the native program (component program), the library (dev) and the Python module (python), and a
# zip of the Windows program.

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
  install(FILES "${PROJECT_BINARY_DIR}/apiset-table.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT program)

  # The library as a CMake package, apiset-table, whose target is apiset::apiset, and as the
  # pkg-config module apiset.
  include(CMakePackageConfigHelpers)
  set(APISET_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/apiset-table)
  # PUBLIC_HEADER names the headers relative to the library's folder, but install() reads them
  # relative to this one.
  get_target_property(apiset_headers apiset PUBLIC_HEADER)
  get_target_property(apiset_source_dir apiset SOURCE_DIR)
  foreach(header IN LISTS apiset_headers)
    get_filename_component(header "${header}" ABSOLUTE BASE_DIR "${apiset_source_dir}")
    list(APPEND apiset_header_paths "${header}")
  endforeach()
  set_target_properties(apiset PROPERTIES PUBLIC_HEADER "${apiset_header_paths}")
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
set(CPACK_PACKAGE_CONTACT "the apiset-table authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-win32")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps names the libraries the program links, Boost's among them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Reads a Windows system's apisetschema.dll and prints its API set redirection table,\n"
    "one line per API set naming the module that serves it, for use in scripts.\n"
    "This build reads the Windows installation at ${APISET_WINDOWS_DIRECTORY}.")
endif()
include(CPack)
