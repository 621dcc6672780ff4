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
  # One folder that runs as it is unpacked, its texts for Windows users and their editors: .txt,
  # with CR LF line ends.
  install(TARGETS apiset-table RUNTIME DESTINATION .)
  set(APISET_README_PAGE "")
  if(APISET_WEB_PAGE)
    string(CONCAT APISET_README_PAGE
      "In a browser\n"
      "------------\n\n"
      "apiset-table.html, beside the program, shows any apisetschema.dll in a\n"
      "browser: open it from this folder, then open or drop a module on it. It\n"
      "needs no network and sends nothing anywhere; it shows the table, resolves an\n"
      "import, compares two modules and lists the imports of a binary.\n\n\n")
  endif()
  # text as a file of CR LF line ends, every one of them.
  function(apiset_crlf_file text target)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${target}" "${text}")
  endfunction()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${PROJECT_SOURCE_DIR}/docs/windows/README.txt.in" "${PROJECT_SOURCE_DIR}/LICENSE")
  file(READ "${PROJECT_SOURCE_DIR}/docs/windows/README.txt.in" readme)
  # The title's underline as long as the title is, whatever the version's length.
  string(LENGTH "apiset-table ${PROJECT_VERSION} for Windows" title_length)
  string(REPEAT "=" ${title_length} APISET_README_TITLE_RULE)
  string(CONFIGURE "${readme}" readme @ONLY)
  apiset_crlf_file("${readme}" "${PROJECT_BINARY_DIR}/windows/README.txt")
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
  apiset_crlf_file("${licence}" "${PROJECT_BINARY_DIR}/windows/LICENSE.txt")
  install(FILES "${PROJECT_BINARY_DIR}/windows/README.txt" "${PROJECT_BINARY_DIR}/windows/LICENSE.txt"
          DESTINATION .)
else()
  install(TARGETS apiset-table RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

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
  # Documents of more than 4 kB go compressed too, as Debian's policy has it. The licence is in
  # each package's copyright file.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/README.md")
  apiset_gzip("${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_BINARY_DIR}/README.md.gz")
  install(FILES "${PROJECT_BINARY_DIR}/README.md.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT program)
  # lintian's overrides, each with its reason; the page's only where the package holds the page,
  # since lintian reports an override that matches nothing.
  file(READ "${PROJECT_SOURCE_DIR}/docs/debian/apiset-table.lintian-overrides" overrides)
  if(APISET_WEB_PAGE)
    string(APPEND overrides [[
# The page is the program for a browser, the library in WebAssembly, not a document about it.
apiset-table: package-contains-documentation-outside-usr-share-doc [usr/share/apiset-table/apiset-table.html]
]])
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${PROJECT_SOURCE_DIR}/docs/debian/apiset-table.lintian-overrides")
  file(WRITE "${PROJECT_BINARY_DIR}/debian/apiset-table.lintian-overrides" "${overrides}")
  install(FILES "${PROJECT_BINARY_DIR}/debian/apiset-table.lintian-overrides"
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME apiset-table
          COMPONENT program)

  # The library as the CMake package apiset, whose target is apiset::apiset, the name that
  # pkg-config knows it by (apiset.pc); find_package(apiset-table), the name of its first
  # release, finds the same.
  include(CMakePackageConfigHelpers)
  set(APISET_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/apiset)
  install(TARGETS apiset EXPORT apiset-targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
          PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/apiset COMPONENT dev)
  install(EXPORT apiset-targets NAMESPACE apiset:: FILE apiset-targets.cmake
          DESTINATION ${APISET_CMAKE_DIR} COMPONENT dev)
  foreach(name apiset apiset-table)
    set(APISET_CONFIG_NAME ${name})
    configure_package_config_file(cmake/apiset-config.cmake.in
      ${PROJECT_BINARY_DIR}/cmake-package/${name}-config.cmake
      INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
    write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake-package/${name}-config-version.cmake
      COMPATIBILITY SameMajorVersion)
    install(FILES ${PROJECT_BINARY_DIR}/cmake-package/${name}-config.cmake
                  ${PROJECT_BINARY_DIR}/cmake-package/${name}-config-version.cmake
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name} COMPONENT dev)
  endforeach()
  # A stripped install (cpack, cmake --install --strip) of an optimized build is the library
  # that a consumer's Release build wants: its targets' file is that of the configuration Release.
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    install(CODE "set(APISET_TARGETS_DIR \"${APISET_CMAKE_DIR}\")" COMPONENT dev)
    install(CODE [[
      if(CMAKE_INSTALL_DO_STRIP)
        set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${APISET_TARGETS_DIR}")
        file(READ "${dir}/apiset-targets-relwithdebinfo.cmake" text)
        string(REPLACE "RELWITHDEBINFO" "RELEASE" text "${text}")
        string(REPLACE "\"RelWithDebInfo\"" "\"Release\"" text "${text}")
        file(REMOVE "${dir}/apiset-targets-relwithdebinfo.cmake")
        file(WRITE "${dir}/apiset-targets-release.cmake" "${text}")
        list(REMOVE_ITEM CMAKE_INSTALL_MANIFEST_FILES "${dir}/apiset-targets-relwithdebinfo.cmake")
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dir}/apiset-targets-release.cmake")
      endif()
    ]] COMPONENT dev)
  endif()
  set(APISET_PC_DESCRIPTION "Reads the API set schema of Windows (apisetschema.dll)")
  configure_file(cmake/apiset-pkg-config.cmake.in ${PROJECT_BINARY_DIR}/apiset-pkg-config.cmake
                 @ONLY)
  install(SCRIPT ${PROJECT_BINARY_DIR}/apiset-pkg-config.cmake COMPONENT dev)

  # Debian's hardening, as dpkg-buildflags gives it with bindnow added, for what the packages
  # hold and what it links: stack protection, format checks, fortified functions, read-only
  # relocations bound at start. The build type keeps choosing optimization and debug information,
  # and optimization is what fortified functions need, so an unoptimized build goes without.
  # Not under the sanitizers, which replace those functions.
  if(NOT APISET_SANITIZE)
    find_program(APISET_DPKG_BUILDFLAGS dpkg-buildflags)
  endif()
  option(APISET_HARDENING "Build the packaged program, library and module with Debian's hardening"
         ON)
  if(APISET_HARDENING AND APISET_DPKG_BUILDFLAGS)
    string(STRIP "$ENV{DEB_BUILD_MAINT_OPTIONS} hardening=+bindnow" options)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${options}"
                ${APISET_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind}: ${status}")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^-(O.?|g.*|f(file|debug|macro)-prefix-map=.*)$")
      set(hardening_${kind} "${flags}")
    endforeach()
    set(optimized "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")
    foreach(target apiset schema_file apiset_app apiset-table apiset_table_native)
      if(TARGET ${target})
        target_compile_options(${target} PRIVATE
          "$<${optimized}:${hardening_CPPFLAGS};${hardening_CXXFLAGS}>")
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "STATIC_LIBRARY")
          target_link_options(${target} PRIVATE ${hardening_LDFLAGS})
        endif()
      endif()
    endforeach()
  endif()

  # What Debian's dh_strip does to a package's ELF files, where an install strips (cpack, cmake
  # --install --strip): no debug information and no .comment or .note section in any, and
  # archives written without time stamps. PATH is relative to the prefix, or absolute.
  if(NOT CMAKE_STRIP)
    message(FATAL_ERROR "no strip (binutils) found")
  endif()
  function(apiset_strip_installed component path)
    string(JOIN "\" \"" options ${ARGN})
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        set(path \"${path}\")
        if(NOT IS_ABSOLUTE \"\${path}\")
          set(path \"\${CMAKE_INSTALL_PREFIX}/\${path}\")
        endif()
        execute_process(COMMAND \"${CMAKE_STRIP}\" \"${options}\" --remove-section=.comment
                                --remove-section=.note \"\$ENV{DESTDIR}\${path}\"
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR \"strip \${path}: \${status}\")
        endif()
      endif()" COMPONENT ${component})
  endfunction()
  apiset_strip_installed(program ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:apiset-table>
                         --strip-all)
  apiset_strip_installed(dev ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:apiset>
                         --strip-debug --enable-deterministic-archives)
  if(TARGET apiset_table_native)
    apiset_strip_installed(python
      ${APISET_PYTHON_DESTINATION}/apiset_table/$<TARGET_FILE_NAME:apiset_table_native>
      --strip-unneeded)
  endif()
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
    "namespace. Use it through CMake (find_package(apiset), the target\n"
    "apiset::apiset) or through pkg-config (apiset).")
  # The library of each architecture lies in its own multiarch folder, so the packages of several
  # can be installed side by side. CPack writes no Multi-Arch field: the script below adds it to
  # the packages made (CPACK_APISET_DEB_FIELDS: "package|field: value" items).
  set(CPACK_APISET_DEB_FIELDS "libapiset-dev|Multi-Arch: same")
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-control-fields.cmake)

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
  # Byte-compiled when installed and cleaned when removed, as Debian's Python packages are
  # (py3compile, py3clean), so that removing the package leaves no __pycache__ behind.
  foreach(script postinst prerm)
    configure_file(${PROJECT_SOURCE_DIR}/docs/debian/python3-apiset-table.${script}
                   ${PROJECT_BINARY_DIR}/debian/python3-apiset-table/${script} COPYONLY)
    list(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
         ${PROJECT_BINARY_DIR}/debian/python3-apiset-table/${script})
  endforeach()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  # Each package's copyright file and Debian changelog, in its own documentation folder; a
  # wheel's tree (APISET_PYTHON_WHEEL) has none.
  set(documented ${CPACK_COMPONENTS_ALL})
  if(APISET_PYTHON_WHEEL)
    list(REMOVE_ITEM documented python)
  endif()
  foreach(component IN LISTS documented)
    string(TOUPPER "${component}" upper)
    set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
            DESTINATION ${docdir} COMPONENT ${component})
  endforeach()
endif()
include(CPack)
