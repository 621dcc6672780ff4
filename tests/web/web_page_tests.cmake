# The page apiset-table.html (APISET_WEB_PAGE, built by the preset web) in headless Chromium, from
# file://, against the Python module of this tree and the program on the same modules. Added by
# cmake/web-page.cmake, in the top directory once it is done, when the page is given.
if(NOT APISET_BUILD_TESTS OR NOT APISET_BUILD_PYTHON OR WIN32)
  return()
endif()
set(web_tests ${CMAKE_CURRENT_LIST_DIR})
execute_process(COMMAND dpkg -L libwine:amd64 libwine:i386 OUTPUT_VARIABLE wine_files ERROR_QUIET)
string(REGEX MATCHALL "[^\n]*/apisetschema\\.dll" wine_schema_modules "${wine_files}")
list(JOIN wine_schema_modules ":" wine_schema_modules)

add_test(NAME web_page
  COMMAND ${Python_EXECUTABLE} -m pytest -ra -p no:cacheprovider --strict-markers
          --rootdir=${web_tests} ${web_tests})
set(environment
  "PYTHONPATH=set:${PROJECT_BINARY_DIR}/python:${PROJECT_SOURCE_DIR}/tests/python"
  "PYTHONDONTWRITEBYTECODE=set:1"
  "APISET_WEB_PAGE=set:${APISET_WEB_PAGE}"
  "APISET_WEB_SCREENSHOTS=set:${PROJECT_BINARY_DIR}/tests/web/screenshots"
  "APISET_REFERENCE_PROGRAM=set:$<TARGET_FILE:apiset-table-reference>"
  "APISET_REFERENCE_ROOT=set:${PROJECT_BINARY_DIR}/tests/reference-root"
  "APISET_WINE_SCHEMA_MODULES=set:${wine_schema_modules}")
set_tests_properties(web_page PROPERTIES
  RESOURCE_LOCK reference_root TIMEOUT 300 ENVIRONMENT_MODIFICATION "${environment}")
