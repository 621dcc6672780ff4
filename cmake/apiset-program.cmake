# apiset_add_program(NAME SYSTEM_DIRECTORY WINDOWS_DIRECTORY): the program as an executable NAME.
# On hosts without the Windows API its directory queries answer the two texts given, fixed when
# it is built; on Windows they ask the system, and the texts are not used.

# apiset_c_string(VARIABLE TEXT): TEXT as a C string literal, every byte kept.
function(apiset_c_string variable text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${variable} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(apiset_add_program name system_directory windows_directory)
  if(WIN32)
    add_executable(${name} ${PROJECT_SOURCE_DIR}/src/app/main_windows.cpp)
  else()
    add_executable(${name} ${PROJECT_SOURCE_DIR}/src/app/main_posix.cpp)
    # A header rather than compile definitions, so that no character of a directory, a
    # semicolon or a quotation mark among them, changes the command line.
    apiset_c_string(APISET_SYSTEM_DIRECTORY_LITERAL "${system_directory}")
    apiset_c_string(APISET_WINDOWS_DIRECTORY_LITERAL "${windows_directory}")
    set(directory ${CMAKE_CURRENT_BINARY_DIR}/${name}-directories)
    configure_file(${PROJECT_SOURCE_DIR}/src/app/fixed_directories.h.in
                   ${directory}/app/fixed_directories.h @ONLY)
    target_include_directories(${name} PRIVATE ${directory})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE apiset_app)
endfunction()
