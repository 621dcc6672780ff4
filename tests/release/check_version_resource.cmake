# Checks that a Windows program's version resource shows the project's version, name and
# description where Windows looks for them: the fixed file information, and the string table of the
# language and code page that the translation entry names.
#   cmake -DREADER=pe-version-info -DPROGRAM=file.exe -DVERSION=1.0.0 -DNAME=... -DDESCRIPTION=...
#         -P check_version_resource.cmake
cmake_minimum_required(VERSION 3.18)

execute_process(COMMAND "${READER}" "${PROGRAM}" RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "no version resource in ${PROGRAM}: ${errors}")
endif()
message(STATUS "${PROGRAM}:\n${output}")

string(REGEX MATCH "(^|\n)Translation ([0-9A-F]+)\n" translation "${output}")
if(NOT translation)
  message(FATAL_ERROR "no translation entry")
endif()
set(table "${CMAKE_MATCH_2}")

set(expected
  "FixedFileVersion ${VERSION}.0"
  "FixedProductVersion ${VERSION}.0"
  "${table} FileVersion ${VERSION}"
  "${table} ProductVersion ${VERSION}"
  "${table} ProductName ${NAME}"
  "${table} FileDescription ${DESCRIPTION}")
set(missing "")
foreach(line IN LISTS expected)
  string(FIND "\n${output}" "\n${line}\n" found)
  if(found EQUAL -1)
    list(APPEND missing "${line}")
  endif()
endforeach()
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "missing from the version resource:\n  ${missing}")
endif()
