# The page apiset-table.html: built by the preset web (Emscripten), which configures only the
# library and web/; installed with the program when a native or Windows build is told where the
# built page lies. Included before anything that the page does not need; the top CMakeLists.txt
# stops after it for Emscripten.
if(EMSCRIPTEN)
  add_compile_options(-Wall -Wextra)
  add_subdirectory(src/libapiset)
  add_subdirectory(web)
  return()
endif()

set(APISET_WEB_PAGE "" CACHE FILEPATH
    "The built page (preset web: build-web/web/apiset-table.html) to install with the program; none: not installed")
if(APISET_WEB_PAGE)
  if(NOT EXISTS "${APISET_WEB_PAGE}")
    message(FATAL_ERROR "APISET_WEB_PAGE: ${APISET_WEB_PAGE} does not exist (build the preset web)")
  endif()
  # Beside the program in the Windows zip; in the program's data folder of the Debian package.
  if(WIN32)
    set(destination .)
  else()
    set(destination share/apiset-table)
  endif()
  install(FILES "${APISET_WEB_PAGE}" DESTINATION ${destination} RENAME apiset-table.html
          COMPONENT program)

  # The browser tests need the program and the Python module, which the rest of the top
  # CMakeLists.txt defines: they are added once it is done.
  cmake_language(DEFER CALL include ${PROJECT_SOURCE_DIR}/tests/web/web_page_tests.cmake)
endif()
