# Checks that a Windows program's version resource shows the project's version, name and
# description where Windows looks for them: the fixed file information, and the string table of the
# language and code page that the translation entry names; and that its application manifest asks
# for no elevation and names the systems it is for.
#   cmake -DREADER=pe-version-info -DPROGRAM=file.exe -DVERSION=1.1.0 -DNAME=... -DDESCRIPTION=...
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

execute_process(COMMAND "${READER}" --manifest "${PROGRAM}" RESULT_VARIABLE status
                OUTPUT_VARIABLE manifest ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "no application manifest in ${PROGRAM}: ${errors}")
endif()
# Windows 7, 8, 8.1, and 10 and 11.
set(expected
  "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"
  "name=\"${NAME}\" version=\"${VERSION}.0\""
  "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"
  "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"
  "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"
  "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>")
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${manifest}")
set(missing "")
foreach(text IN LISTS expected)
  string(FIND "${flat}" "${text}" found)
  if(found EQUAL -1)
    list(APPEND missing "${text}")
  endif()
endforeach()
if(NOT flat MATCHES "^<\\?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"\\?> <assembly ")
  list(APPEND missing "the XML declaration, then the assembly")
endif()
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "missing from the application manifest:\n  ${missing}")
endif()
message(STATUS "application manifest: asInvoker, Windows 7 to 11")
