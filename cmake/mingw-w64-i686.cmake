# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686), posix threading
# variant. The program is linked statically so that it runs with nothing beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(APISET_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${APISET_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${APISET_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${APISET_MINGW_TRIPLET}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Libraries and headers come from the target's tree only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${APISET_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
