# apiset_add_program(NAME SYSTEM_DIRECTORY WINDOWS_DIRECTORY): the program as an executable NAME.
# On hosts without the Windows API its directory queries answer the two texts given, fixed when
# it is built; on Windows they ask the system, and the texts are not used.
function(apiset_add_program name system_directory windows_directory)
  if(WIN32)
    add_executable(${name} ${PROJECT_SOURCE_DIR}/src/app/main_windows.cpp)
  else()
    add_executable(${name} ${PROJECT_SOURCE_DIR}/src/app/main_posix.cpp)
    target_compile_definitions(${name} PRIVATE
      "APISET_SYSTEM_DIRECTORY=\"${system_directory}\""
      "APISET_WINDOWS_DIRECTORY=\"${windows_directory}\"")
  endif()
  target_link_libraries(${name} PRIVATE apiset_app)
endfunction()
