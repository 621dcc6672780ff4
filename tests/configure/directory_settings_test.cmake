# Configures the project in WORK_DIR from SOURCE_DIR (cmake -P, with GENERATOR) with directory
# settings that the program could never answer its directory queries with, each of which must stop
# the configure with a message naming the setting and the reason, and with settings at the limits
# that must pass.

# bytes(OUT HEX...): the text made of the given bytes.
function(bytes out)
  set(text "")
  foreach(hex IN LISTS ARGN)
    math(EXPR code "${hex}")
    string(ASCII ${code} byte)
    string(APPEND text "${byte}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# repeated(OUT TEXT COUNT): TEXT COUNT times.
function(repeated out text count)
  string(REPEAT "${text}" ${count} result)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(failures "")

# configure(SYSTEM WINDOWS): RC and ERRORS (whitespace runs made one space) of one configure.
function(configure system windows)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
            -DAPISET_BUILD_TESTS=OFF "-DAPISET_SYSTEM_DIRECTORY=${system}"
            "-DAPISET_WINDOWS_DIRECTORY=${windows}"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE errors)
  string(REGEX REPLACE "[ \t\r\n]+" " " errors "${errors}")
  set(RC "${rc}" PARENT_SCOPE)
  set(ERRORS "${errors}" PARENT_SCOPE)
endfunction()

function(expect_stop label system windows message)
  configure("${system}" "${windows}")
  if(RC EQUAL 0)
    list(APPEND failures "${label}: the configure went on")
  else()
    string(FIND "${ERRORS}" "${message}" at)
    if(at EQUAL -1)
      list(APPEND failures "${label}: no \"${message}\" in: ${ERRORS}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

function(expect_pass label system windows)
  configure("${system}" "${windows}")
  if(NOT RC EQUAL 0)
    list(APPEND failures "${label}: the configure stopped: ${ERRORS}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(good "/mnt/c/Windows")
set(bad_utf8 "APISET_SYSTEM_DIRECTORY is not valid UTF-8")

bytes(ff 0xFF)
expect_stop(LoneByte "/mnt/${ff}/System32" "${good}" "${bad_utf8}: byte 5 (0xff)")
bytes(continuation 0x80)
expect_stop(StrayContinuationByte "${good}" "/mnt/c/Win${continuation}dows"
            "APISET_WINDOWS_DIRECTORY is not valid UTF-8: byte 10 (0x80)")
bytes(lead 0xC3)
expect_stop(SequenceCutOffAtTheEnd "/mnt/${lead}" "${good}" "${bad_utf8}: byte 5 (0xc3)")
bytes(overlong 0xC0 0xAF)
expect_stop(OverlongSlash "/a${overlong}b" "${good}" "${bad_utf8}: byte 2 (0xc0)")
bytes(overlong 0xE0 0x80 0xAF)
expect_stop(OverlongInThreeBytes "/a${overlong}" "${good}" "${bad_utf8}: byte 2 (0xe0)")
bytes(beyond 0xF4 0x90 0x80 0x80)
expect_stop(PastU10FFFF "/${beyond}" "${good}" "${bad_utf8}: byte 1 (0xf4)")
bytes(broken 0xE2 0x28 0xA1)
expect_stop(SequenceBrokenInside "/x/${broken}" "${good}" "${bad_utf8}: byte 3 (0xe2)")

# U+1F600 takes four bytes and two UTF-16 units: the limit counts units, not bytes or characters.
bytes(supplementary 0xF0 0x9F 0x98 0x80)
repeated(ascii259 "x" 259)
expect_stop(TwoHundredSixtyUnits "${good}" "/${ascii259}"
            "APISET_WINDOWS_DIRECTORY is too long for the 260-unit directory query: it is 260 UTF-16 code units")
repeated(pairs130 "${supplementary}" 130)
expect_stop(OneHundredThirtySupplementaryCharacters "${pairs130}" "${good}"
            "APISET_SYSTEM_DIRECTORY is too long for the 260-unit directory query: it is 260 UTF-16 code units")

# 259 units in 516 bytes, an encoded surrogate among them (the program reads it as the code unit
# that it encodes, and writes it back the same), and an empty setting, which means unavailable.
bytes(e_acute 0xC3 0xA9)
bytes(surrogate 0xED 0xA0 0x80)
bytes(euro 0xE2 0x82 0xAC)
repeated(pairs127 "${supplementary}" 127)
expect_pass(At259UnitsAndEmpty "/${e_acute}${surrogate}${euro}x${pairs127}" "")

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
