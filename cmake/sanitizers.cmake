# The sanitizer and fuzzing builds (APISET_SANITIZE, APISET_BUILD_FUZZERS). Both change how every
# object of the tree is compiled, so they are set here, before any target.

set(APISET_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                           -fno-omit-frame-pointer)
if(APISET_SANITIZE)
  add_compile_options(${APISET_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
if(APISET_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "APISET_BUILD_FUZZERS needs clang (libFuzzer); configure with the asan "
                        "preset or CXX=clang++-14")
  endif()
  # Coverage for libFuzzer's guidance in every object. Executables without libFuzzer link these
  # objects too: the sanitizer runtime answers the coverage callbacks.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
