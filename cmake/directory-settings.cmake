# Stops the configure on a directory setting that the program could never answer a directory
# query with. The program reads each setting as UTF-8 and answers the 260-unit query with its
# UTF-16 text: bytes that are not UTF-8 become U+FFFD, naming a directory that never exists, and
# a text of 260 units or more does not fit with its terminator, so the query fails. An empty
# setting is meant: that directory is unavailable.

# apiset_utf16_units(TEXT UNITS BAD_BYTE): UNITS is TEXT's length in UTF-16 code units, decoded as
# the program decodes it; BAD_BYTE is the position of the first byte that it would replace with
# U+FFFD, or -1. Like the program, it turns down overlong forms and code points past U+10FFFF,
# and takes an encoded surrogate as the code unit that it encodes.
function(apiset_utf16_units text units_var bad_var)
  string(HEX "${text}" hex)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  set(units 0)
  set(bad -1)
  set(i 0)
  while(i LESS size AND bad EQUAL -1)
    math(EXPR at "${i} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR lead "0x${byte}")
    if(lead LESS 128)
      set(length 1)
      set(code ${lead})
      set(smallest 0)
    elseif(lead GREATER_EQUAL 192 AND lead LESS 224)
      set(length 2)
      math(EXPR code "${lead} & 31")
      set(smallest 128)
    elseif(lead GREATER_EQUAL 224 AND lead LESS 240)
      set(length 3)
      math(EXPR code "${lead} & 15")
      set(smallest 2048)
    elseif(lead GREATER_EQUAL 240 AND lead LESS 248)
      set(length 4)
      math(EXPR code "${lead} & 7")
      set(smallest 65536)
    else()
      set(bad ${i})
      break()
    endif()
    math(EXPR end "${i} + ${length}")
    if(end GREATER size)
      set(bad ${i})
      break()
    endif()
    math(EXPR k "${i} + 1")
    while(k LESS end)
      math(EXPR at "${k} * 2")
      string(SUBSTRING "${hex}" ${at} 2 byte)
      math(EXPR next "0x${byte}")
      if(next LESS 128 OR next GREATER_EQUAL 192)
        set(bad ${i})
        break()
      endif()
      math(EXPR code "(${code} << 6) | (${next} & 63)")
      math(EXPR k "${k} + 1")
    endwhile()
    if(NOT bad EQUAL -1)
      break()
    elseif(code LESS smallest OR code GREATER 1114111)
      set(bad ${i})
    elseif(length EQUAL 4)
      math(EXPR units "${units} + 2")
    else()
      math(EXPR units "${units} + 1")
    endif()
    set(i ${end})
  endwhile()
  set(${units_var} ${units} PARENT_SCOPE)
  set(${bad_var} ${bad} PARENT_SCOPE)
endfunction()

# apiset_check_directory_setting(NAME): stops the configure when the setting NAME holds text that
# the program cannot answer its directory query with.
function(apiset_check_directory_setting name)
  apiset_utf16_units("${${name}}" units bad)
  if(bad GREATER_EQUAL 0)
    string(HEX "${${name}}" hex)
    math(EXPR at "${bad} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    message(FATAL_ERROR
      "${name} is not valid UTF-8: byte ${bad} (0x${byte}) begins no UTF-8 sequence. The "
      "program would look for a directory with U+FFFD in its name, which never exists.")
  endif()
  if(units GREATER_EQUAL 260)
    message(FATAL_ERROR
      "${name} is too long for the 260-unit directory query: it is ${units} UTF-16 code units, "
      "and at most 259 fit with the terminator. The program would find that directory "
      "unavailable.")
  endif()
endfunction()

# Windows builds ask Windows for the directories and never read the settings.
if(NOT WIN32)
  apiset_check_directory_setting(APISET_SYSTEM_DIRECTORY)
  apiset_check_directory_setting(APISET_WINDOWS_DIRECTORY)
endif()
